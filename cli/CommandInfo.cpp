/*
 * Prints one block of text for each HackRF that ReportDevices found, then a note for each device
 * in DFU mode, and sums up the result in an exit code. ReportDevices does the USB work first; the
 * rest only formats its DeviceReport. A board that cannot be opened or read does not end the loop:
 * it sets a flag, and the flags are weighed after the printing. Once libhackrf has started,
 * interruption ranks first, then no running HackRF, then denied access, then an unreadable flash.
 */
#include <cstdio>

#include "Commands.h"
#include "DeviceReport.h"
#include "ExitCodes.h"
#include "Messages.h"
#include "OutcomeTexts.h"

namespace vantrel::cli {

namespace {

// The high byte is the major and the low byte the minor version, printed in hex because the digits
// are BCD: 0x0107 gives "1.07", which would read "1.7" without the padding.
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
    const std::string& serial = context.options.serial;
    const DeviceReport report =
        ReportDevices(serial, context.stop,
                      context.options.check ? DeviceDetail::InstalledChecked : DeviceDetail::Installed);
    if (report.list_result != 0) {
        Error(err) << "cannot start libhackrf: " << LibraryError(report.list_result) << "\n";
        return kExitNoDevice;
    }
    int shown = 0;
    bool denied = false;
    bool unreadable = false;  // a flash that could not be read
    for (const DeviceInfo& device : report.hackrfs) {
        if (shown++ > 0) out << "\n";
        out << "Found " << UsbBoardName(device.usb_product_id) << "\n";
        out << "Serial number: " << (device.serial.empty() ? "(unreadable)" : device.serial) << "\n";
        if (!device.opened) {
            out << "Cannot be opened: "
                << (device.access_denied ? "permission denied" : LibraryError(device.open_result))
                << "\n";
            denied = denied || device.access_denied;
            continue;
        }
        out << "Board: " << BoardName(device.board) << "\n";
        out << "Firmware version: " << device.firmware_version << "\n";
        out << "USB API version: " << ApiVersion(device.usb_api_version) << "\n";
        // Tested before the missing image, since an interrupted read would otherwise be listed as
        // a library error and set unreadable.
        if (device.installed_result == FLASH_ERROR_CANCELLED) {
            out << "Installed image: not read (interrupted)\n";
            continue;
        }
        if (!device.installed) {
            out << "Installed image: cannot be read: " << LibraryError(device.installed_result) << "\n";
            unreadable = true;
            continue;
        }
        out << "Installed image: " << InstalledText(*device.installed) << "\n";
        if (context.options.check) out << "Image checksum: " << ChecksumText(device.installed->checksum) << "\n";
    }
    if (report.cancelled) {
        Error(err) << "interrupted.\n";
        return kExitInterrupted;
    }
    for (int i = 0; i < report.dfu_devices; ++i) {
        // shown does not count DFU devices, so adding i puts a blank line before each block but
        // the very first: with no board shown, i = 0 prints none and i = 1 does.
        if (shown + i > 0) out << "\n";
        out << "Found a HackRF in DFU mode (USB 1fc9:000c, the LPC43xx ROM bootloader)\n"
            << "It runs no firmware: `vantrel-cli recover` brings it back.\n";
    }
    if (shown == 0 && report.dfu_devices > 0) {
        Error(err) << "no HackRF runs firmware; recover the one in DFU mode first.\n";
        return kExitNoDevice;
    }
    if (shown == 0) return ReportUnavailable(err, kResultNotFound, serial, /*listing=*/true);
    if (denied) {
        PrintPermissionFix(err);
        return kExitNoDevice;
    }
    if (unreadable) {
        Error(err) << "the flash of a HackRF could not be read.\n";
        return kExitDeviceIo;
    }
    return kExitOk;
}

}  // namespace vantrel::cli
