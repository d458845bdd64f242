// The libusb-1.0 functions that libhackrf 2022.09.1 calls, answered by the
// simulated devices. Compiled against the real libusb header, so libhackrf's
// view of descriptors and transfers keeps its real layout.

#include "SimState.h"

#include <libusb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

using hackrf_sim::detail::Clock;
using hackrf_sim::detail::Device;
using hackrf_sim::detail::hooks;
using hackrf_sim::detail::state;

// The libusb header only declares this type and the two below, so the simulator is free to define
// them; callers hold nothing but pointers.
struct libusb_context {
    std::uint64_t generation = 0;  // contexts from before a Reset() no longer count
    // Cleared by libusb_exit. The object itself is kept, so a second exit finds this false and
    // does not count twice.
    bool live = true;
    bool interrupted = false;      // sticky until the next event wait consumes it
    int default_users = 0;         // libusb_init(NULL) calls sharing the default context
};

// One per simulated device, made by UsbDevice and kept, so the same device shows up under the same
// pointer in each list.
struct libusb_device {
    Device* device = nullptr;
};

struct libusb_device_handle {
    // The same rule as for contexts: a handle from an earlier generation must not change the
    // counters of the current one.
    std::uint64_t generation = 0;
    libusb_device* dev = nullptr;
    // Cleared by libusb_close; a closed handle stays readable, so its later use can be answered
    // with an error.
    bool open = true;
    // Bit n stands for interface n claimed through this handle. The device has a mask of its own
    // covering its handles together.
    unsigned claimed = 0;
};

namespace {

// Like the devices, contexts and handles outlive their use on purpose.
std::deque<std::unique_ptr<libusb_context>> kept_contexts;
// Holding the objects through unique_ptr keeps their addresses fixed while the containers grow, as
// callers keep raw pointers.
std::deque<std::unique_ptr<libusb_device_handle>> kept_handles;
std::deque<std::unique_ptr<libusb_device>> kept_usb_devices;
// Shared by callers that pass a null context. It may point to a context that has been exited or is
// from an earlier generation, so libusb_init checks both before using it again.
libusb_context* default_context = nullptr;

bool Current(std::uint64_t generation) {
    return generation == state().generation;
}

// Makes the libusb view of a device on first use and remembers it in the device. There is no
// reference counting; the pointer outlives the list it was handed out in. Call it with the state
// mutex held.
libusb_device* UsbDevice(Device& device) {
    if (!device.usb) {
        kept_usb_devices.push_back(std::make_unique<libusb_device>());
        kept_usb_devices.back()->device = &device;
        device.usb = kept_usb_devices.back().get();
    }
    return device.usb;
}

// Settles the devices against a single reading of the clock, so that one list shows them all at
// the same moment.
void SettleAll() {
    const auto now = Clock::now();
    for (Device* device : state().devices) hackrf_sim::detail::Settle(*device, now);
}

// Counts an open attempt; false when the device leaves the bus right before it.
bool CountOpen(Device& device) {
    // Counted before the comparison, so the number is 1-based: with unplug_at_open=2 the first
    // open works and the second finds the device gone.
    ++device.opens;
    if (device.opens == device.config.unplug_at_open) {
        hackrf_sim::detail::Detach(device);
        return false;
    }
    return true;
}

// Call with the state mutex held. It raises the count of open handles, which libusb_close lowers
// again, so make a handle only once the open can no longer fail.
libusb_device_handle* NewHandle(libusb_device* dev) {
    kept_handles.push_back(std::make_unique<libusb_device_handle>());
    libusb_device_handle* handle = kept_handles.back().get();
    handle->generation = state().generation;
    handle->dev = dev;
    ++state().open_handles;
    return handle;
}

// Asks neither whether the handle is open nor whether the device is still there. Close, release
// and the string descriptors rely on that, as they must work after an unplug; calls that need a
// live device use Reachable.
Device* DeviceOf(libusb_device_handle* handle) {
    return handle && handle->dev ? handle->dev->device : nullptr;
}

// The device behind an open handle, or null when it cannot be reached.
Device* Reachable(libusb_device_handle* handle) {
    Device* device = DeviceOf(handle);
    if (!device || !handle->open) return nullptr;
    // Settled first, since the passing of time alone can change whether the device is there.
    hackrf_sim::detail::Settle(*device, Clock::now());
    return device->gone ? nullptr : device;
}

// The indices are those libusb_get_device_descriptor reports: 1 for the manufacturer, 2 for the
// product and 4 for the serial number. The two must be changed together.
const char* DescriptorString(const Device& device, std::uint8_t index) {
    switch (index) {
    case 1: return "Great Scott Gadgets";
    case 2: return "HackRF One";
    case 4: return device.config.serial.c_str();
    default: return nullptr;
    }
}

}  // namespace

extern "C" {

int LIBUSB_CALL libusb_init(libusb_context** ctx) {
    static std::once_flag configured;
    // Runs before the mutex is taken. Another thread in its first libusb_init waits here until the
    // hook has returned, so no caller gets a context before the devices are set up.
    std::call_once(configured, [] {
        if (hooks().first_context) hooks().first_context();
    });
    std::lock_guard lock(state().mutex);
    // A null pointer asks for the default context, which is shared: two such calls raise
    // init_count by 2 and default_users to 2, but live_contexts only by 1. A new one is made when
    // the old has been exited or belongs to an earlier generation.
    if (!ctx) {
        if (!default_context || !default_context->live || !Current(default_context->generation)) {
            kept_contexts.push_back(std::make_unique<libusb_context>());
            default_context = kept_contexts.back().get();
            default_context->generation = state().generation;
            ++state().live_contexts;
        }
        ++default_context->default_users;
        ++state().init_count;
        return LIBUSB_SUCCESS;
    }
    // Each call with a pointer gets a context of its own, which a single libusb_exit ends.
    kept_contexts.push_back(std::make_unique<libusb_context>());
    kept_contexts.back()->generation = state().generation;
    *ctx = kept_contexts.back().get();
    ++state().live_contexts;
    ++state().init_count;
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_exit(libusb_context* ctx) {
    {
        // The inner block releases the mutex before the hook below runs, since the hook writes
        // files and reads the simulator's state through its public functions.
        std::lock_guard lock(state().mutex);
        if (!ctx) {
            ctx = default_context;
            // Only the last user of the default context ends it. With two users, the first exit
            // brings the count to 1, is counted and returns here, without running the hook.
            if (ctx && --ctx->default_users > 0) {
                ++state().exit_count;
                return;
            }
        }
        ++state().exit_count;
        // Skips a context that was already exited, and a null one when no default context was ever
        // made.
        if (ctx && ctx->live) {
            ctx->live = false;
            // Together with notify_all below, this wakes a thread still waiting for events on this
            // context.
            ctx->interrupted = true;
            if (Current(ctx->generation)) --state().live_contexts;
        }
        state().changed.notify_all();
    }
    if (hooks().context_exited) hooks().context_exited();
}

ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context*, libusb_device*** list) {
    if (!list) return LIBUSB_ERROR_INVALID_PARAM;
    std::lock_guard lock(state().mutex);
    SettleAll();
    std::vector<libusb_device*> found;
    // Only attached devices are listed, in the order in which the state holds them.
    for (Device* device : state().devices)
        if (device->attached) found.push_back(UsbDevice(*device));
    // One entry more than there are devices: calloc leaves it null, which ends the list as libusb
    // callers expect, and the count returned does not include it. It comes from the C heap because
    // libusb_free_device_list gives it back with free.
    auto* array = static_cast<libusb_device**>(std::calloc(found.size() + 1, sizeof(libusb_device*)));
    if (!array) return LIBUSB_ERROR_NO_MEM;
    std::copy(found.begin(), found.end(), array);
    *list = array;
    return ssize_t(found.size());
}

// Frees only the array. The flag that asks for the devices to be unreferenced is ignored, as they
// are not counted.
void LIBUSB_CALL libusb_free_device_list(libusb_device** list, int) {
    std::free(list);
}

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device* dev, libusb_device_descriptor* desc) {
    if (!dev || !desc) return LIBUSB_ERROR_INVALID_PARAM;
    std::lock_guard lock(state().mutex);
    // Answered from the cached copy, so it still works after an unplug.
    const hackrf_sim::DeviceConfig& config = dev->device->config;
    // Fields not set below stay zero, the device class among them.
    std::memset(desc, 0, sizeof *desc);
    desc->bLength = LIBUSB_DT_DEVICE_SIZE;
    desc->bDescriptorType = LIBUSB_DT_DEVICE;
    desc->bcdUSB = 0x0200;
    desc->bMaxPacketSize0 = 64;
    desc->idVendor = config.vendor_id;
    desc->idProduct = config.product_id;
    // The firmware's USB API version travels in the device release number, in BCD: api=0x0101
    // reads as 1.01.
    desc->bcdDevice = config.usb_api_version;
    desc->iManufacturer = 1;
    desc->iProduct = 2;
    desc->iSerialNumber = 4;
    desc->bNumConfigurations = 1;
    return LIBUSB_SUCCESS;
}

// Works for a closed handle too, as the handle object is kept.
libusb_device* LIBUSB_CALL libusb_get_device(libusb_device_handle* dev_handle) {
    return dev_handle ? dev_handle->dev : nullptr;
}

int LIBUSB_CALL libusb_open(libusb_device* dev, libusb_device_handle** dev_handle) {
    if (!dev || !dev_handle) return LIBUSB_ERROR_INVALID_PARAM;
    std::lock_guard lock(state().mutex);
    Device& device = *dev->device;
    hackrf_sim::detail::Settle(device, Clock::now());
    // The order matters: a device that is not attached does not count as an open attempt, while
    // one that goes on to fail with open_error does. On any failure *dev_handle is left as it was.
    if (!device.attached || !CountOpen(device)) return LIBUSB_ERROR_NO_DEVICE;
    if (device.config.open_error) return device.config.open_error;
    *dev_handle = NewHandle(dev);
    return LIBUSB_SUCCESS;
}

libusb_device_handle* LIBUSB_CALL libusb_open_device_with_vid_pid(libusb_context*, uint16_t vendor_id,
                                                                  uint16_t product_id) {
    std::lock_guard lock(state().mutex);
    SettleAll();
    // Devices that are absent or do not match are passed over without counting an open. Null is
    // returned both when nothing matches and when the open fails, so the caller cannot tell the
    // two apart.
    for (Device* device : state().devices) {
        if (!device->attached || vendor_id != device->config.vendor_id || product_id != device->config.product_id)
            continue;
        if (!CountOpen(*device)) continue;  // gone before the open: look further
        // Like libusb's own helper: the first match is opened or nothing is.
        if (device->config.open_error) return nullptr;
        return NewHandle(UsbDevice(*device));
    }
    return nullptr;
}

void LIBUSB_CALL libusb_close(libusb_device_handle* dev_handle) {
    if (!dev_handle) return;
    std::lock_guard lock(state().mutex);
    // A second close of the same handle changes nothing; this works because the object is not
    // freed.
    if (!dev_handle->open) return;
    dev_handle->open = false;
    // The system frees the interfaces of a closed handle; the counter keeps
    // them, so a claim never released stays visible to the tests.
    if (Device* device = DeviceOf(dev_handle)) {
        // Takes away just the bits this handle had claimed, so claims made through other handles
        // stay.
        device->claimed &= ~dev_handle->claimed;
        // A device that accepted a restart reboots once its host lets go of
        // it and is back on the bus at once, flash kept, as after a replug.
        if (device->leaves_at && !device->gone) hackrf_sim::detail::Restart(*device);
    }
    if (Current(dev_handle->generation)) --state().open_handles;
}

int LIBUSB_CALL libusb_get_string_descriptor_ascii(libusb_device_handle* dev_handle, uint8_t desc_index,
                                                   unsigned char* data, int length) {
    if (!data || length <= 0) return LIBUSB_ERROR_INVALID_PARAM;
    std::lock_guard lock(state().mutex);
    // Not Reachable on purpose: the string is answered even after an unplug.
    Device* device = DeviceOf(dev_handle);
    if (!device) return LIBUSB_ERROR_INVALID_PARAM;
    // Never fails for a known string: libhackrf mishandles a negative result.
    const char* text = DescriptorString(*device, desc_index);
    if (!text) return LIBUSB_ERROR_PIPE;
    // One byte is kept for the terminator, and the count returned leaves it out: "HackRF One" into
    // a 5-byte buffer stores "Hack" plus the zero and returns 4.
    const int n = std::min(int(std::strlen(text)), length - 1);
    std::memcpy(data, text, std::size_t(n));
    data[n] = 0;
    return n;
}

int LIBUSB_CALL libusb_get_configuration(libusb_device_handle* dev_handle, int* config) {
    if (!config) return LIBUSB_ERROR_INVALID_PARAM;
    std::lock_guard lock(state().mutex);
    Device* device = Reachable(dev_handle);
    if (!device) return LIBUSB_ERROR_NO_DEVICE;
    *config = device->configuration;
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_set_configuration(libusb_device_handle* dev_handle, int configuration) {
    std::lock_guard lock(state().mutex);
    Device* device = Reachable(dev_handle);
    if (!device) return LIBUSB_ERROR_NO_DEVICE;
    if (device->config.set_configuration_error) return device->config.set_configuration_error;
    // Besides configuration 1, libusb's -1 and plain 0 are taken, both meaning unconfigured; they
    // are stored as 0, so libusb_get_configuration reports 0 for either.
    if (configuration != 1 && configuration != 0 && configuration != -1) return LIBUSB_ERROR_NOT_FOUND;
    device->configuration = configuration < 0 ? 0 : configuration;
    return LIBUSB_SUCCESS;
}

// The answer is the same for any device and touches no shared state, so no mutex is taken. The
// result is four separate blocks linked by pointers, which libusb_free_config_descriptor has to
// take apart again.
int LIBUSB_CALL libusb_get_active_config_descriptor(libusb_device* dev, libusb_config_descriptor** config) {
    if (!dev || !config) return LIBUSB_ERROR_INVALID_PARAM;
    // One interface with the bulk IN and OUT endpoints of a HackRF.
    auto* endpoints = static_cast<libusb_endpoint_descriptor*>(std::calloc(2, sizeof(libusb_endpoint_descriptor)));
    auto* setting = static_cast<libusb_interface_descriptor*>(std::calloc(1, sizeof(libusb_interface_descriptor)));
    auto* interface = static_cast<libusb_interface*>(std::calloc(1, sizeof(libusb_interface)));
    auto* descriptor = static_cast<libusb_config_descriptor*>(std::calloc(1, sizeof(libusb_config_descriptor)));
    // free accepts null, so whichever allocation failed, the others are given back.
    if (!endpoints || !setting || !interface || !descriptor) {
        std::free(endpoints);
        std::free(setting);
        std::free(interface);
        std::free(descriptor);
        return LIBUSB_ERROR_NO_MEM;
    }
    // The top bit gives the direction: 0x81 is endpoint 1 IN and 0x02 is endpoint 2 OUT.
    const std::uint8_t addresses[2] = {0x81, 0x02};
    for (int i = 0; i < 2; ++i) {
        endpoints[i].bLength = LIBUSB_DT_ENDPOINT_SIZE;
        endpoints[i].bDescriptorType = LIBUSB_DT_ENDPOINT;
        endpoints[i].bEndpointAddress = addresses[i];
        endpoints[i].bmAttributes = LIBUSB_TRANSFER_TYPE_BULK;
        // The bulk packet size of high-speed USB.
        endpoints[i].wMaxPacketSize = 512;
    }
    setting->bLength = LIBUSB_DT_INTERFACE_SIZE;
    setting->bDescriptorType = LIBUSB_DT_INTERFACE;
    setting->bNumEndpoints = 2;
    setting->bInterfaceClass = LIBUSB_CLASS_VENDOR_SPEC;
    setting->bInterfaceSubClass = LIBUSB_CLASS_VENDOR_SPEC;
    setting->endpoint = endpoints;
    interface->altsetting = setting;
    interface->num_altsetting = 1;
    descriptor->bLength = LIBUSB_DT_CONFIG_SIZE;
    descriptor->bDescriptorType = LIBUSB_DT_CONFIG;
    // The length of the whole set as it would come over the wire: 9 + 9 + 2 * 7 = 32 bytes.
    descriptor->wTotalLength = LIBUSB_DT_CONFIG_SIZE + LIBUSB_DT_INTERFACE_SIZE + 2 * LIBUSB_DT_ENDPOINT_SIZE;
    descriptor->bNumInterfaces = 1;
    descriptor->bConfigurationValue = 1;
    descriptor->bmAttributes = 0x80;
    // In units of 2 mA, so 500 mA.
    descriptor->MaxPower = 250;
    descriptor->interface = interface;
    *config = descriptor;
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_free_config_descriptor(libusb_config_descriptor* config) {
    if (!config) return;
    // Freed from the inside out, as each block can be reached only through the one around it. The
    // casts are needed because libusb declares these pointers const.
    if (config->interface) {
        std::free(const_cast<libusb_endpoint_descriptor*>(config->interface->altsetting->endpoint));
        std::free(const_cast<libusb_interface_descriptor*>(config->interface->altsetting));
        std::free(const_cast<libusb_interface*>(config->interface));
    }
    std::free(config);
}

int LIBUSB_CALL libusb_kernel_driver_active(libusb_device_handle* dev_handle, int) {
    std::lock_guard lock(state().mutex);
    // Zero means that no kernel driver holds the interface, so callers have nothing to detach.
    return Reachable(dev_handle) ? 0 : LIBUSB_ERROR_NO_DEVICE;
}

int LIBUSB_CALL libusb_detach_kernel_driver(libusb_device_handle* dev_handle, int) {
    std::lock_guard lock(state().mutex);
    // libusb's answer when there is no driver to detach; callers that try anyway can treat it as
    // harmless.
    return Reachable(dev_handle) ? LIBUSB_ERROR_NOT_FOUND : LIBUSB_ERROR_NO_DEVICE;
}

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle* dev_handle, int interface_number) {
    // Checked before the shift further down, which is defined only for bit numbers that fit the
    // 32-bit mask.
    if (interface_number < 0 || interface_number >= 32) return LIBUSB_ERROR_INVALID_PARAM;
    std::lock_guard lock(state().mutex);
    Device* device = Reachable(dev_handle);
    if (!device) return LIBUSB_ERROR_NO_DEVICE;
    if (interface_number != 0) return LIBUSB_ERROR_NOT_FOUND;
    const unsigned bit = 1u << interface_number;
    // Claiming again through the same handle succeeds without being counted twice. It comes before
    // claim_error, so that error only meets a new claim.
    if (dev_handle->claimed & bit) return LIBUSB_SUCCESS;
    if (device->config.claim_error) return device->config.claim_error;
    if (device->claimed & bit) return LIBUSB_ERROR_BUSY;  // claimed through another handle
    dev_handle->claimed |= bit;
    // Both masks are set: the handle's says who may release the interface, the device's makes a
    // claim through another handle fail as busy.
    device->claimed |= bit;
    if (Current(dev_handle->generation)) ++state().claimed_interfaces;
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle* dev_handle, int interface_number) {
    if (interface_number < 0 || interface_number >= 32) return LIBUSB_ERROR_INVALID_PARAM;
    std::lock_guard lock(state().mutex);
    // Not Reachable here, so a claim can be given back after an unplug: the masks and the counter
    // are put right first, and only then does the result say that the device is gone.
    Device* device = DeviceOf(dev_handle);
    const unsigned bit = 1u << interface_number;
    if (!device || !(dev_handle->claimed & bit)) return LIBUSB_ERROR_NOT_FOUND;
    dev_handle->claimed &= ~bit;
    device->claimed &= ~bit;
    if (Current(dev_handle->generation)) --state().claimed_interfaces;
    return Reachable(dev_handle) ? LIBUSB_SUCCESS : LIBUSB_ERROR_NO_DEVICE;
}

int LIBUSB_CALL libusb_control_transfer(libusb_device_handle* dev_handle, uint8_t request_type,
                                        uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                                        unsigned char* data, uint16_t wLength, unsigned int) {
    // A unique_lock, because it is handed by reference to ControlTransfer, which can then let go
    // of the mutex while it waits. The timeout argument is ignored.
    std::unique_lock lock(state().mutex);
    Device* device = DeviceOf(dev_handle);
    // Only the handle is checked here; whether the device is still on the bus is left to
    // ControlTransfer.
    if (!device || !dev_handle->open) return LIBUSB_ERROR_NO_DEVICE;
    return hackrf_sim::detail::ControlTransfer(lock, *device, request_type, bRequest, wValue, wIndex,
                                               data, wLength);
}

libusb_transfer* LIBUSB_CALL libusb_alloc_transfer(int iso_packets) {
    if (iso_packets < 0) return nullptr;
    // The packet descriptors lie directly behind the struct in the same block, so one free
    // releases both. With no packets it is just the struct.
    const std::size_t size =
        sizeof(libusb_transfer) + std::size_t(iso_packets) * sizeof(libusb_iso_packet_descriptor);
    return static_cast<libusb_transfer*>(std::calloc(1, size));
}

void LIBUSB_CALL libusb_free_transfer(libusb_transfer* transfer) {
    if (!transfer) return;
    // The buffer belongs to the caller unless this flag hands it over, and then it must come from
    // malloc.
    if (transfer->flags & LIBUSB_TRANSFER_FREE_BUFFER) std::free(transfer->buffer);
    std::free(transfer);
}

// Streaming is outside the simulation; these exist so libhackrf links.
int LIBUSB_CALL libusb_submit_transfer(libusb_transfer*) {
    return LIBUSB_ERROR_NOT_SUPPORTED;
}

int LIBUSB_CALL libusb_cancel_transfer(libusb_transfer*) {
    return LIBUSB_ERROR_NOT_SUPPORTED;
}

int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle*, unsigned char, unsigned char*, int,
                                     int* actual_length, unsigned int) {
    // Set even though the call fails, so a caller that reads the count sees that nothing was
    // moved.
    if (actual_length) *actual_length = 0;
    return LIBUSB_ERROR_NOT_SUPPORTED;
}

int LIBUSB_CALL libusb_handle_events_timeout(libusb_context* ctx, struct timeval* tv) {
    std::unique_lock lock(state().mutex);
    if (!ctx) ctx = default_context;
    // The time given is a limit: 1 s and 500000 us wait at most 1.5 s. Without one, the wait ends
    // after 60 s.
    const auto wait = tv ? std::chrono::seconds(tv->tv_sec) + std::chrono::microseconds(tv->tv_usec)
                         : std::chrono::microseconds(std::chrono::seconds(60));
    // Remembered so that a change of generation during the wait also ends it.
    const auto generation = state().generation;
    // Nothing is ever in flight, so waiting for events is waiting for a wake-up.
    state().changed.wait_for(lock, wait, [&] {
        return (ctx && ctx->interrupted) || state().generation != generation;
    });
    // Cleared on the way out, so one interrupt ends one wait. One that came before the wait is not
    // lost: the condition holds at once and the call returns without sleeping. A timeout is
    // reported as success too.
    if (ctx) ctx->interrupted = false;
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_interrupt_event_handler(libusb_context* ctx) {
    std::lock_guard lock(state().mutex);
    if (!ctx) ctx = default_context;
    // Set under the mutex before the wake-up, so the waiting thread finds its condition true. All
    // contexts share one condition variable; threads waiting on others wake, see their own flag
    // unset and go on waiting.
    if (ctx) ctx->interrupted = true;
    state().changed.notify_all();
}

// Covers the error codes only. LIBUSB_ERROR_OTHER and any number it does not know share the last
// text.
const char* LIBUSB_CALL libusb_strerror(int errcode) {
    // libusb 1.0.26's English texts.
    switch (errcode) {
    case LIBUSB_SUCCESS: return "Success";
    case LIBUSB_ERROR_IO: return "Input/Output Error";
    case LIBUSB_ERROR_INVALID_PARAM: return "Invalid parameter";
    case LIBUSB_ERROR_ACCESS: return "Access denied (insufficient permissions)";
    case LIBUSB_ERROR_NO_DEVICE: return "No such device (it may have been disconnected)";
    case LIBUSB_ERROR_NOT_FOUND: return "Entity not found";
    case LIBUSB_ERROR_BUSY: return "Resource busy";
    case LIBUSB_ERROR_TIMEOUT: return "Operation timed out";
    case LIBUSB_ERROR_OVERFLOW: return "Overflow";
    case LIBUSB_ERROR_PIPE: return "Pipe error";
    case LIBUSB_ERROR_INTERRUPTED: return "System call interrupted (perhaps due to signal)";
    case LIBUSB_ERROR_NO_MEM: return "Insufficient memory";
    case LIBUSB_ERROR_NOT_SUPPORTED: return "Operation not supported or unimplemented on this platform";
    default: return "Other error";
    }
}

// One switch serves errors and transfer statuses, as errors are negative and statuses positive.
// Only zero belongs to both, hence the double name for it.
const char* LIBUSB_CALL libusb_error_name(int errcode) {
    switch (errcode) {
    case LIBUSB_SUCCESS: return "LIBUSB_SUCCESS / LIBUSB_TRANSFER_COMPLETED";
    case LIBUSB_ERROR_IO: return "LIBUSB_ERROR_IO";
    case LIBUSB_ERROR_INVALID_PARAM: return "LIBUSB_ERROR_INVALID_PARAM";
    case LIBUSB_ERROR_ACCESS: return "LIBUSB_ERROR_ACCESS";
    case LIBUSB_ERROR_NO_DEVICE: return "LIBUSB_ERROR_NO_DEVICE";
    case LIBUSB_ERROR_NOT_FOUND: return "LIBUSB_ERROR_NOT_FOUND";
    case LIBUSB_ERROR_BUSY: return "LIBUSB_ERROR_BUSY";
    case LIBUSB_ERROR_TIMEOUT: return "LIBUSB_ERROR_TIMEOUT";
    case LIBUSB_ERROR_OVERFLOW: return "LIBUSB_ERROR_OVERFLOW";
    case LIBUSB_ERROR_PIPE: return "LIBUSB_ERROR_PIPE";
    case LIBUSB_ERROR_INTERRUPTED: return "LIBUSB_ERROR_INTERRUPTED";
    case LIBUSB_ERROR_NO_MEM: return "LIBUSB_ERROR_NO_MEM";
    case LIBUSB_ERROR_NOT_SUPPORTED: return "LIBUSB_ERROR_NOT_SUPPORTED";
    case LIBUSB_ERROR_OTHER: return "LIBUSB_ERROR_OTHER";
    case LIBUSB_TRANSFER_ERROR: return "LIBUSB_TRANSFER_ERROR";
    case LIBUSB_TRANSFER_TIMED_OUT: return "LIBUSB_TRANSFER_TIMED_OUT";
    case LIBUSB_TRANSFER_CANCELLED: return "LIBUSB_TRANSFER_CANCELLED";
    case LIBUSB_TRANSFER_STALL: return "LIBUSB_TRANSFER_STALL";
    case LIBUSB_TRANSFER_NO_DEVICE: return "LIBUSB_TRANSFER_NO_DEVICE";
    case LIBUSB_TRANSFER_OVERFLOW: return "LIBUSB_TRANSFER_OVERFLOW";
    default: return "**UNKNOWN**";
    }
}

}  // extern "C"
