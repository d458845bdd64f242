/*
 * Looks through the USB bus once for a board waiting in the boot ROM's DFU mode. It reads device
 * descriptors without opening a device, and scope holders free what libusb handed out on each way
 * out.
 */
#include "UsbBus.h"

#include <libusb-1.0/libusb.h>

#include <memory>

namespace vantrel {

namespace {

struct ContextExit {
    void operator()(libusb_context* context) const { libusb_exit(context); }
};
using Context = std::unique_ptr<libusb_context, ContextExit>;

struct ListFree {
    // The 1 also drops the list's reference on each device.
    void operator()(libusb_device** list) const { libusb_free_device_list(list, 1); }
};
using DeviceList = std::unique_ptr<libusb_device*, ListFree>;

}  // namespace

bool DfuDevicePresent() {
    // A context of its own: libhackrf's, when it has one, stays untouched.
    libusb_context* raw = nullptr;
    if (libusb_init(&raw) != LIBUSB_SUCCESS) return false;
    // Declared before the list, so it is destroyed after it: libusb wants the list freed before
    // the context ends.
    const Context context(raw);
    libusb_device** devices = nullptr;
    const ssize_t count = libusb_get_device_list(context.get(), &devices);
    if (count < 0) return false;
    const DeviceList list(devices);
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(devices[i], &descriptor) != LIBUSB_SUCCESS) continue;
        if (descriptor.idVendor == kNxpVendorId && descriptor.idProduct == kLpcDfuProductId) {
            return true;
        }
    }
    return false;
}

}  // namespace vantrel
