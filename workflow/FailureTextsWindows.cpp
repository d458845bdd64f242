#include "FailureTexts.h"

namespace vantrel {

const char* PermissionFixText() {
    return "A HackRF is attached, but Windows gives it no driver that libusb can use. To fix that:\n"
           "  1. Start Zadig (https://zadig.akeo.ie), choose Options > List All Devices\n"
           "     and pick \"HackRF One\" (USB ID 1D50 6089).\n"
           "  2. Choose WinUSB as the driver and press Install Driver (or Replace Driver).\n"
           "  3. Unplug the HackRF and plug it in again.\n"
           "Close other programs that hold the HackRF (SDR#, SDR++) before trying again.\n";
}

}  // namespace vantrel
