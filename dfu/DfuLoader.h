#pragma once

// A HackRF held in DFU mode runs the LPC43xx ROM bootloader (USB 1fc9:000c)
// instead of the firmware in its SPI flash. These operations find it, load
// an image into its RAM over DFU 1.1, as `dfu-util -D` does with it, and wait
// for the HackRF One that the image brings up. Each starts and ends its own
// libusb session and leaves no device open; none prints.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Progress.h"

namespace vantrel::dfu {

// What is on the bus, so a front end can tell "no device" from "a HackRF
// that is not in DFU mode".
struct BusScan {
    int usb_error = 0;    // libusb could not start or list the bus; 0 otherwise
    int dfu_devices = 0;  // devices at 1fc9:000c
    std::vector<std::pair<std::uint8_t, std::uint8_t>> hackrfs;  // bus and address of each
                                                                 // HackRF One, Jawbreaker, rad1o
};
BusScan ScanBus();

enum class DfuOutcome {
    Loaded,          // every block taken and the manifest begun: the image runs from RAM
    UsbFailed,       // libusb could not start or list the bus
    NoDevice,        // nothing at 1fc9:000c
    SeveralDevices,  // more than one: this cannot tell which to load
    OpenFailed,      // there, but cannot be opened or claimed (usb_error; LIBUSB_ERROR_ACCESS:
                     // no permission)
    LoadFailed,      // a request failed (usb_error) or the device reported a bad status
    Cancelled,       // stopped on request between blocks: still in DFU mode, idle, ready again
};

struct DfuResult {
    DfuOutcome outcome = DfuOutcome::NoDevice;
    int usb_error = 0;             // libusb code of the failing call; 0 when none failed
    std::string usb_error_text;    // libusb_strerror of it
    std::string failed_request;    // LoadFailed: e.g. "DNLOAD of block 3", "GETSTATUS after block 3"
    bool status_read = false;      // a GETSTATUS answer was read; then:
    std::uint8_t dfu_status = 0;   // bStatus of the last one (0: OK)
    std::uint8_t dfu_state = 0;    // bState of the last one
    std::uint16_t transfer_size = 0;  // wTransferSize of the functional descriptor
    std::size_t bytes_sent = 0;       // bytes the device took
    bool left_bus = false;  // Loaded: the device went off the bus during the manifest, as
                            // the ROM does when it starts the image
};

struct DfuLoadOptions {
    ProgressObserver* progress = nullptr;       // phase DfuLoad: bytes the device took
    const std::atomic<bool>* cancel = nullptr;  // set from elsewhere to stop between blocks
};

// Loads `payload` (a checked DFU file without its suffix) into the RAM of
// the one device at 1fc9:000c: blocks of wTransferSize, GETSTATUS after each
// until the device is idle again, waiting bwPollTimeout between polls, the
// closing zero-length block and the manifest. A device left in dfuERROR or
// mid-transfer by an earlier attempt is cleared first. Cancelling sends
// ABORT, which leaves it in DFU mode, ready to load again.
DfuResult LoadIntoRam(const std::vector<std::uint8_t>& payload, const DfuLoadOptions& options = {});

enum class WaitOutcome {
    Up,          // a new HackRF is on the bus and answered with its serial
    TimedOut,    // none came within the limit (see seen_unopenable)
    Cancelled,
    UsbFailed,   // libusb could not start or list the bus
};

struct WaitResult {
    WaitOutcome outcome = WaitOutcome::TimedOut;
    std::string serial;              // Up: the new HackRF's serial number
    std::uint16_t product_id = 0;    // Up: 0x6089 HackRF One, ...
    std::chrono::milliseconds waited{0};
    bool seen_unopenable = false;    // TimedOut: one appeared but could not be opened
    int usb_error = 0;               // the last open failure, or why libusb failed
};

struct WaitOptions {
    std::chrono::milliseconds limit{20000};
    std::chrono::milliseconds poll{100};
    const std::atomic<bool>* cancel = nullptr;
    // Called after each look at the bus with the time waited so far.
    std::function<void(std::chrono::milliseconds waited, std::chrono::milliseconds limit)> on_wait;
};

// Waits for a HackRF that `before` did not list (a new enumeration has a new
// address) and reads its serial, so that the caller flashes that one and no
// other. Bounded by options.limit.
WaitResult WaitForNewHackrf(const BusScan& before, const WaitOptions& options = {});

// DFU 1.1 names, for messages: "dfuERROR", "errWRITE".
const char* DfuStateName(std::uint8_t state);
const char* DfuStatusName(std::uint8_t status);
// What a bStatus means, in a few words: "the device cannot write the memory".
const char* DfuStatusMeaning(std::uint8_t status);

}  // namespace vantrel::dfu
