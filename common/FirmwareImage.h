#pragma once

// What a HackRF/PortaPack firmware image says about itself, read from its
// bytes alone: the "HACKRFFW" information block and the word-sum checksum.
// Used wherever an image is judged (a local file, a release asset, the SPI
// flash), so all of them read it the same way. No libhackrf here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// The firmware information block of HackRF firmware since 2023.01.1 and of
// Mayhem: magic, struct version and DFU flag (2 bytes each), the mask of
// supported platforms (little-endian), then the version text.
inline constexpr std::size_t kFirmwareInfoOffset = 0x400;
inline constexpr std::size_t kPlatformMaskOffset = 0x40C;
inline constexpr std::size_t kVersionStringOffset = 0x410;
inline constexpr std::size_t kVersionStringLength = 32;
inline constexpr std::size_t kFirmwareInfoEnd = kVersionStringOffset + kVersionStringLength;

// The whole SPI flash (W25Q80): an image never exceeds it, and the checksum
// covers all of it.
inline constexpr std::size_t kFirmwareFlashSize = 0x100000;

// Platform bits of the mask (HACKRF_PLATFORM_* of libhackrf, and the HackRF
// Pro's, which libhackrf 2022.09.1 does not know yet).
inline constexpr std::uint32_t kPlatformJawbreaker = 1u << 0;
inline constexpr std::uint32_t kPlatformHackrfOne = 1u << 1;    // before r9
inline constexpr std::uint32_t kPlatformRad1o = 1u << 2;
inline constexpr std::uint32_t kPlatformHackrfOneR9 = 1u << 3;  // r9 and later
inline constexpr std::uint32_t kPlatformHackrfPro = 1u << 4;

struct FirmwareInfoBlock {
    std::uint16_t struct_version = 0;
    std::uint16_t dfu_mode = 0;
    std::uint32_t supported_platforms = 0;
    std::string version;  // up to the first NUL, at most 32 characters; e.g. "v2.3.1"
};

// The block of an image, or nothing when the image has none (a legacy image,
// or one too short to hold it).
std::optional<FirmwareInfoBlock> ReadFirmwareInfo(const std::uint8_t* data, std::size_t size);

// Whether an image of this version must pass the word-sum checksum: Mayhem
// "v2" and later ("v2.3.1"), and nightlies from "n_240125" on. Older images,
// and HackRF's own firmware ("2024.02.1"), carry none.
bool VersionRequiresChecksum(std::string_view version);

// The sum of the little-endian 32-bit words of the image as the flash holds
// it after a write: padded with 0xFF (the erased state) to the whole flash.
// An image with a valid checksum sums to 0 (mod 2^32). `size` must not
// exceed kFirmwareFlashSize.
std::uint32_t FlashWordSum(const std::uint8_t* data, std::size_t size);

// What an image's bytes say about it, in one value.
struct FirmwareImageFacts {
    std::optional<FirmwareInfoBlock> info;  // nothing: a legacy image
    bool checksum_required = false;         // the version calls for the word sum
    bool checksum_holds = false;            // the word sum is 0 (computed whenever size fits)
};

FirmwareImageFacts ReadFirmwareFacts(const std::uint8_t* data, std::size_t size);

}  // namespace vantrel
