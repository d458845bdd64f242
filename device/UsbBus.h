#pragma once

// What libhackrf does not list: the USB bus itself, read through libusb.

namespace vantrel {

// The LPC43xx boot ROM's DFU mode, in which a HackRF without working
// firmware in its flash comes up: NXP's vendor id and the ROM's product id.
inline constexpr unsigned kNxpVendorId = 0x1FC9;
inline constexpr unsigned kLpcDfuProductId = 0x000C;

// Whether a device in that DFU mode is on the bus. Starts and ends a libusb
// context of its own; false when the bus cannot be listed.
bool DfuDevicePresent();

}  // namespace vantrel
