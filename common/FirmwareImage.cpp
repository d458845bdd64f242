/*
 * Judges a firmware image from a byte buffer alone, with no state kept between calls.
 * ReadFirmwareFacts ties the steps together: the information block is read first, its version text
 * decides whether a checksum is called for, and the word sum is taken whether or not there is a
 * block. Numbers are put together byte by byte, so neither the host's byte order nor the buffer's
 * alignment matters.
 */
#include "FirmwareImage.h"

#include <cstring>

namespace vantrel {

namespace {

std::uint16_t LittleEndian16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t LittleEndian32(const std::uint8_t* p) {
    // Each byte is widened before its shift; as an int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// The decimal number at the start of `text`, with how many digits it took.
std::optional<unsigned long> LeadingNumber(std::string_view text, std::size_t& digits) {
    digits = 0;
    unsigned long value = 0;
    // Stopping after nine digits keeps the value below 10^9, which fits a 32-bit unsigned long.
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && digits < 9) {
        value = value * 10 + static_cast<unsigned long>(text[digits] - '0');
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    return value;
}

// The first nightly whose image carries the checksum.
constexpr unsigned long kFirstCheckedNightly = 240125;

}  // namespace

std::optional<FirmwareInfoBlock> ReadFirmwareInfo(const std::uint8_t* data, std::size_t size) {
    // This one check covers every fixed offset read below, up to 0x430.
    if (data == nullptr || size < kFirmwareInfoEnd) return std::nullopt;
    const std::uint8_t* block = data + kFirmwareInfoOffset;
    if (std::memcmp(block, "HACKRFFW", 8) != 0) return std::nullopt;
    FirmwareInfoBlock info;
    info.struct_version = LittleEndian16(block + 8);
    info.dfu_mode = LittleEndian16(block + 10);
    info.supported_platforms = LittleEndian32(data + kPlatformMaskOffset);
    const char* text = reinterpret_cast<const char*>(data + kVersionStringOffset);
    std::size_t length = 0;
    while (length < kVersionStringLength && text[length] != '\0') ++length;
    info.version.assign(text, length);
    return info;
}

bool VersionRequiresChecksum(std::string_view version) {
    std::size_t digits = 0;
    if (version.size() > 1 && version[0] == 'v') {
        const auto major = LeadingNumber(version.substr(1), digits);
        return major && *major >= 2;
    }
    if (version.size() > 2 && version.substr(0, 2) == "n_") {
        const auto date = LeadingNumber(version.substr(2), digits);
        // The digit count guards the comparison: "n_240125" passes, while "n_20240125" is a larger
        // number but has eight digits and is refused.
        return date && digits == 6 && *date >= kFirstCheckedNightly;
    }
    return false;
}

std::uint32_t FlashWordSum(const std::uint8_t* data, std::size_t size) {
    if (size > kFirmwareFlashSize) size = kFirmwareFlashSize;
    std::uint32_t sum = 0;
    std::size_t offset = 0;
    for (; offset + 4 <= size; offset += 4) sum += LittleEndian32(data + offset);
    if (offset < size) {
        // A last, partial word: its missing bytes are erased flash.
        std::uint8_t word[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        std::memcpy(word, data + offset, size - offset);
        sum += LittleEndian32(word);
        // Leaves a multiple of 4: a 5-byte image ends at offset 8, with (0x100000 - 8) / 4 =
        // 262142 erased words to go.
        offset += 4;
    }
    // Every erased word beyond the image adds 0xFFFFFFFF, that is, subtracts 1.
    sum -= static_cast<std::uint32_t>((kFirmwareFlashSize - offset) / 4);
    return sum;
}

FirmwareImageFacts ReadFirmwareFacts(const std::uint8_t* data, std::size_t size) {
    FirmwareImageFacts facts;
    facts.info = ReadFirmwareInfo(data, size);
    facts.checksum_required = facts.info && VersionRequiresChecksum(facts.info->version);
    // Size is tested first because FlashWordSum cuts a longer image and would judge only its first
    // part.
    facts.checksum_holds = size <= kFirmwareFlashSize && FlashWordSum(data, size) == 0;
    return facts;
}

}  // namespace vantrel
