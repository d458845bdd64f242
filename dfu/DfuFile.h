#pragma once

// The DFU file that brings a HackRF held in DFU mode back to life
// (hackrf_one_usb.dfu), checked before anything is sent to the device.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "RegularFile.h"

namespace vantrel::dfu {

// The LPC43xx ROM bootloader that a HackRF held in DFU mode runs.
inline constexpr std::uint16_t kNxpVendorId = 0x1FC9;
inline constexpr std::uint16_t kLpcDfuProductId = 0x000C;

// DFU 1.1 Appendix B: bcdDevice, idProduct, idVendor, bcdDFU, "UFD",
// bLength, dwCRC at the end of the file.
inline constexpr std::size_t kDfuSuffixLength = 16;

// The LPC43xx boot image header that the ROM's USB boot needs in front of
// the code (UM10503, "Boot image header format").
inline constexpr std::size_t kBootHeaderLength = 16;

// The most the ROM can take: its USB boot loads the image into the local
// SRAM at 0x10000000, and UM10503 asks for an image no larger than that
// bank. HackRF One's LPC4320 has 96 KiB there (0x10000000-0x10017FFF, as the
// hackrf firmware's LPC4320_M4_memory.ld lays it out); the LPC4330 of the
// earliest boards has 128 KiB, so the smaller bank is the limit for both.
// hackrf_one_usb.dfu itself is linked to fit the first 64 KiB.
inline constexpr std::size_t kDfuRamLimit = 96 * 1024;

enum class DfuFileVerdict {
    Valid,
    Unreadable,       // cannot be opened or read
    NotRegularFile,   // a directory, FIFO, device or socket (see kind): never opened
    NoSuffix,         // no "UFD" signature at the end: a plain image (.bin), not a DFU file
    BadSuffixLength,  // bLength below 16, or longer than the file
    TooLarge,         // what would be loaded exceeds kDfuRamLimit
    BadCrc,           // dwCRC does not match: the file is damaged
    OtherDevice,      // the suffix names a device other than 1fc9:000c
    NoBootHeader,     // the data does not start with an LPC43xx boot image header
};

struct DfuFileCheck {
    DfuFileVerdict verdict = DfuFileVerdict::Unreadable;
    std::vector<std::uint8_t> payload;  // Valid: what the ROM gets, the file without its suffix
    std::uint64_t file_size = 0;
    std::size_t suffix_length = 0;      // bLength
    std::uint32_t stored_crc = 0;       // dwCRC
    std::uint32_t computed_crc = 0;     // over the whole file before dwCRC
    std::uint16_t vendor_id = 0;        // idVendor and idProduct of the suffix;
    std::uint16_t product_id = 0;       // 0xFFFF means any device
    // The suffix's CRC leaves the boot header out. The HackRF firmware build
    // adds the suffix to the code and puts the header in front afterwards, so
    // every hackrf_one_usb.dfu is made this way (and dfu-util warns about its
    // CRC). Its payload is the same: header and code, without the suffix.
    bool crc_skips_boot_header = false;
    FileKind kind = FileKind::Regular;  // NotRegularFile: what the path names
};

// The CRC-32 of a DFU suffix: zlib's CRC-32 without the final inversion.
std::uint32_t DfuCrc(const std::uint8_t* data, std::size_t size);

// Checks the file's bytes: suffix, size, CRC, device ids, boot header.
DfuFileCheck CheckDfuBytes(std::vector<std::uint8_t> bytes);

// Reads the file and checks it. A file too large to be a DFU image is not
// read in full.
DfuFileCheck CheckDfuFile(const std::string& path);

}  // namespace vantrel::dfu
