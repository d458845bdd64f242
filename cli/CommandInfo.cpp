#include <libhackrf/hackrf.h>

#include <cstdio>
#include <sstream>
#include <vector>

#include "Commands.h"
#include "DeviceTools.h"
#include "DfuLoader.h"
#include "ExitCodes.h"
#include "Messages.h"

namespace vantrel::cli {

namespace {

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string ApiVersion(std::uint16_t bcd) {
    char text[16];
    std::snprintf(text, sizeof(text), "%x.%02x", bcd >> 8, bcd & 0xFF);
    return text;
}

}  // namespace

// The attached HackRFs and what each says about itself.
int RunInfo(const CommandContext& context) {
    std::ostream& out = context.streams.out;
    std::ostream& err = context.streams.err;
    std::vector<DeviceInfo> devices;
    const int listed = ListDevices(devices);
    if (listed != HACKRF_SUCCESS) {
        Error(err) << "cannot start libhackrf: " << LibraryError(listed) << "\n";
        return kExitNoDevice;
    }
    const std::string& serial = context.options.serial;
    int shown = 0;
    bool denied = false;
    for (const DeviceInfo& device : devices) {
        // One whose serial could not be read may be the one asked for.
        if (!serial.empty() && !device.serial.empty() && !EndsWith(device.serial, serial)) continue;
        if (shown++ > 0) out << "\n";
        out << "Found " << hackrf_usb_board_id_name(static_cast<hackrf_usb_board_id>(device.usb_product_id))
            << "\n";
        out << "Serial number: " << (device.serial.empty() ? "(unreadable)" : device.serial) << "\n";
        if (!device.opened) {
            out << "Cannot be opened: "
                << (device.access_denied ? "permission denied" : LibraryError(device.open_result))
                << "\n";
            denied = denied || device.access_denied;
            continue;
        }
        out << "Board: " << hackrf_board_id_name(static_cast<hackrf_board_id>(device.board_id))
            << " (id " << static_cast<int>(device.board_id) << ")\n";
        out << "Firmware version: " << device.firmware_version << "\n";
        out << "USB API version: " << ApiVersion(device.usb_api_version) << "\n";
    }
    if (context.Stopped()) {
        Error(err) << "interrupted.\n";
        return kExitInterrupted;
    }
    // A HackRF held in DFU mode has no serial to match and runs no firmware.
    const int in_dfu_mode = serial.empty() ? dfu::ScanBus().dfu_devices : 0;
    for (int i = 0; i < in_dfu_mode; ++i) {
        if (shown + i > 0) out << "\n";
        out << "Found a HackRF in DFU mode (USB 1fc9:000c, the LPC43xx ROM bootloader)\n"
            << "It runs no firmware: `vantrel-cli recover` brings it back.\n";
    }
    if (shown == 0 && in_dfu_mode > 0) {
        Error(err) << "no HackRF runs firmware; recover the one in DFU mode first.\n";
        return kExitNoDevice;
    }
    if (shown == 0) {
        return ReportUnavailable(err, HACKRF_ERROR_NOT_FOUND, serial);
    }
    if (denied) {
        PrintPermissionFix(err);
        return kExitNoDevice;
    }
    return kExitOk;
}

}  // namespace vantrel::cli
