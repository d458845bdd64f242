/*
 * Answers what is attached by joining two looks at the bus: libhackrf's listing for the HackRFs
 * that run firmware, and dfu::ScanBus for devices in DFU mode. ReportDevices filters the listing
 * by serial suffix, while DiagnoseUnavailable scans for DFU devices only once no HackRF was found.
 * The remaining functions pass libhackrf's names on as strings.
 */
#include "DeviceReport.h"

#include <libhackrf/hackrf.h>

#include "DfuLoader.h"

namespace vantrel {

// The header spells the number out without including libhackrf; the build stops here if the two
// ever differ.
static_assert(kResultNotFound == HACKRF_ERROR_NOT_FOUND);

namespace {

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

DeviceReport ReportDevices(const std::string& serial, const std::atomic<bool>* cancel,
                           DeviceDetail detail) {
    DeviceReport report;
    std::vector<DeviceInfo> devices;
    report.list_result = ListDevices(devices, detail, cancel);
    if (report.list_result != HACKRF_SUCCESS) return report;
    for (DeviceInfo& device : devices) {
        // An empty device serial could not be read and is kept. With "c3d" asked for, "0a1b2c3d"
        // stays and "c3d0" is dropped.
        if (!serial.empty() && !device.serial.empty() && !EndsWith(device.serial, serial)) continue;
        report.hackrfs.push_back(std::move(device));
    }
    if (cancel != nullptr && cancel->load()) {
        report.cancelled = true;
        return report;
    }
    if (serial.empty()) report.dfu_devices = dfu::ScanBus().dfu_devices;
    return report;
}

Unavailability DiagnoseUnavailable(const std::string& serial) {
    Unavailability why;
    why.access = DiagnoseAccess(serial);
    if (why.access == DeviceAccess::NotFound) why.dfu_devices = dfu::ScanBus().dfu_devices;
    return why;
}

std::string LibraryErrorName(int result) {
    return hackrf_error_name(static_cast<hackrf_error>(result));
}

std::string UsbBoardName(std::uint16_t product_id) {
    return hackrf_usb_board_id_name(static_cast<hackrf_usb_board_id>(product_id));
}

std::string BoardName(std::uint8_t board_id) {
    return hackrf_board_id_name(static_cast<hackrf_board_id>(board_id));
}

std::string LibraryRelease() { return hackrf_library_release(); }

std::string LibraryVersion() { return hackrf_library_version(); }

}  // namespace vantrel
