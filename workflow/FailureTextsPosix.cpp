#include "FailureTexts.h"

namespace vantrel {

const char* PermissionFixText() {
    return "A HackRF is attached, but this user may not open it. To fix that:\n"
           "  1. Install Debian's libhackrf0 package, which ships the udev rule\n"
           "     /lib/udev/rules.d/60-libhackrf0.rules (sudo apt install libhackrf0).\n"
           "  2. Join the plugdev group: sudo usermod -aG plugdev $USER, then log out and in.\n"
           "  3. Unplug the HackRF and plug it in again.\n";
}

}  // namespace vantrel
