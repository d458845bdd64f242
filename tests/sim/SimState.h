#pragma once

// Internals shared by the control API (SimDevice.cpp), the libusb entry
// points (LibusbApi.cpp) and the environment set-up of the shared build.

#include "hackrf_sim.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct libusb_device;
struct libusb_context;
struct libusb_device_handle;

namespace hackrf_sim::detail {

using Clock = std::chrono::steady_clock;

struct Device {
    int number = 0;
    DeviceConfig config;
    std::vector<std::uint8_t> flash;
    bool attached = true;     // on the bus: listed and openable
    bool gone = false;        // every request fails with NO_DEVICE
    int configuration = 1;
    int opens = 0;            // open attempts, for unplug_at_open
    int page_writes = 0;      // write requests seen, for the write faults
    int hung = 0;             // requests blocked by hang_request right now
    unsigned claimed = 0;     // interfaces claimed through any handle, one bit each
    std::uint8_t sr1 = 0;
    std::uint8_t sr2 = 0;
    std::optional<Clock::time_point> erase_done;  // realistic timing only
    std::optional<Clock::time_point> leaves_at;   // set by an accepted reset
    std::vector<RequestRecord> log;
    libusb_device* usb = nullptr;                 // what libusb callers see of this enumeration
    int boot = 0;                                 // bumped when the device enumerates anew;
                                                  // handles of an earlier one are dead

    // DFU mode: the ROM bootloader, until the loaded image starts.
    bool dfu = false;
    std::uint8_t dfu_state = kDfuIdle;
    std::uint8_t dfu_status = kDfuStatusOk;
    std::uint8_t dfu_pending_status = kDfuStatusOk;  // what the block in work will report
    int dfu_blocks = 0;                           // data blocks seen, for the faults
    std::vector<std::uint8_t> ram;                // bytes of the latest load
    std::optional<Clock::time_point> dfu_busy_until;  // no status request before this
    std::optional<Clock::time_point> returns_at;  // the image's HackRF One enumerates then
    std::vector<RequestRecord> dfu_log;
};

struct State {
    std::mutex mutex;
    std::condition_variable changed;  // unplug, reset, interrupts
    std::uint64_t generation = 0;     // bumped by Reset() to free blocked callers
    std::vector<Device*> devices;     // bus order; owned by `kept`
    int open_handles = 0;
    int claimed_interfaces = 0;
    int live_contexts = 0;
    int init_count = 0;
    int exit_count = 0;
    // Nothing handed out to libusb callers is ever freed, so a stale pointer
    // kept by a test that forgot to clean up cannot crash a later one.
    std::deque<std::unique_ptr<Device>> kept_devices;
};

State& state();

// Applies the pending departure of a device that accepted a reset.
void Settle(Device& device, Clock::time_point now);
// Marks the device as gone and wakes everything waiting on it.
void Detach(Device& device);
// The device has rebooted after an accepted reset: fresh USB state, same flash.
void Restart(Device& device);
// The ROM starts the loaded image: off the bus, back later as a HackRF One.
void LeaveDfuMode(Device& device, Clock::time_point now);

// What the bus shows of a device in its current mode.
std::uint16_t VendorId(const Device& device);
std::uint16_t ProductId(const Device& device);
std::uint16_t BcdDevice(const Device& device);
const char* DescriptorString(const Device& device, std::uint8_t index);
// iManufacturer, iProduct, iSerialNumber, iInterface of a device in DFU mode.
inline constexpr std::uint8_t kDfuStringIndices[4] = {1, 2, 3, 4};

// The device's answer to one control transfer; the caller holds `lock`.
int ControlTransfer(std::unique_lock<std::mutex>& lock, Device& device, std::uint8_t request_type,
                    std::uint8_t request, std::uint16_t value, std::uint16_t index,
                    unsigned char* data, std::uint16_t length);

// Hooks used by the shared build (EnvConfig.cpp); all may be null.
struct Hooks {
    void (*first_context)() = nullptr;                               // before the lock is taken
    void (*context_exited)() = nullptr;                              // after the lock is released
    void (*request_logged)(const Device&, const RequestRecord&) = nullptr;  // under the lock
};
Hooks& hooks();

}  // namespace hackrf_sim::detail
