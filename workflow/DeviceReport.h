#pragma once

// What is attached, for front ends that list it or explain why no HackRF can
// be used: the HackRFs that run firmware and the devices held in DFU mode.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "DeviceTools.h"

namespace vantrel {

// libhackrf's "not found", for front ends that report a missing HackRF.
inline constexpr int kResultNotFound = -5;

struct DeviceReport {
    int list_result = 0;              // 0, or libhackrf's result of starting the library
    std::vector<DeviceInfo> hackrfs;  // in bus order: the ones `serial` may name
    int dfu_devices = 0;              // devices at 1fc9:000c; not looked for with a serial
    // Stopped: during a flash read (that HackRF and the later ones show
    // FLASH_ERROR_CANCELLED as their installed_result) or after the listing,
    // before the DFU scan.
    bool cancelled = false;
};

// Lists the attached HackRFs whose serial ends with `serial` (all of them
// when it is empty), keeping one whose serial could not be read, since it may
// be the one asked for. Without a serial, also counts the devices in DFU
// mode: they have no serial to match and run no firmware.
// `detail` says how much of each HackRF is read: with Installed the head of
// its flash too, with InstalledChecked all of it, for the checksum; `cancel`
// stops those reads at the next request.
DeviceReport ReportDevices(const std::string& serial = {},
                           const std::atomic<bool>* cancel = nullptr,
                           DeviceDetail detail = DeviceDetail::Identity);

// Why the HackRF (first, or by serial suffix) cannot be used.
struct Unavailability {
    DeviceAccess access = DeviceAccess::NotFound;
    int dfu_devices = 0;  // with NotFound: devices in DFU mode on the bus, most likely the HackRF
};
Unavailability DiagnoseUnavailable(const std::string& serial = {});

// libhackrf's names, for front ends that show a device or a result.
std::string LibraryErrorName(int result);          // "HACKRF_ERROR_NOT_FOUND"
std::string UsbBoardName(std::uint16_t product_id);  // "HackRF One"
std::string BoardName(std::uint8_t board_id);        // "HackRF One"
std::string LibraryRelease();                      // "2022.09.1"
std::string LibraryVersion();                      // "0.7"

}  // namespace vantrel
