#include "ImageCheck.h"

#include <libhackrf/hackrf.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "FileHandle.h"
#include "FlashWriter.h"

namespace vantrel {

namespace {

// LPC4320/4330 (the HackRF One's MCU) RAM, from the LPC43xx user manual's
// memory map: local SRAM 128 KiB at 0x10000000 and 72 KiB at 0x10080000, AHB
// SRAM 64 KiB at 0x20000000. Upper bounds are inclusive (an empty full-
// descending stack starts at the top).
struct RamRegion {
    std::uint32_t begin;
    std::uint32_t end;
};
constexpr RamRegion kLpc43xxRam[] = {
    {0x10000000, 0x10020000},
    {0x10080000, 0x10092000},
    {0x20000000, 0x20010000},
};

// Board ids beyond libhackrf 2022.09.1's header (HackRF Pro / Praline).
constexpr std::uint8_t kBoardIdPraline = 5;
constexpr std::uint32_t kPlatformPraline = 1u << 4;

std::uint32_t LittleEndian32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

}  // namespace

std::uint32_t BoardPlatformBit(std::uint8_t board_id) {
    switch (board_id) {
        case BOARD_ID_JAWBREAKER: return HACKRF_PLATFORM_JAWBREAKER;
        case BOARD_ID_HACKRF1_OG: return HACKRF_PLATFORM_HACKRF1_OG;
        case BOARD_ID_RAD1O: return HACKRF_PLATFORM_RAD1O;
        case BOARD_ID_HACKRF1_R9: return HACKRF_PLATFORM_HACKRF1_R9;
        case kBoardIdPraline: return kPlatformPraline;
        default: return 0;
    }
}

bool InLpc43xxRam(std::uint32_t address) {
    for (const RamRegion& region : kLpc43xxRam) {
        if (address >= region.begin && address <= region.end) return true;
    }
    return false;
}

ImageCheckResult CheckImage(const std::uint8_t* data, std::size_t size,
                            std::optional<std::uint8_t> board_id) {
    ImageCheckResult result;
    result.size = size;
    if (size == 0) {
        result.verdict = ImageVerdict::Empty;
        return result;
    }
    if (size > kFlashImageLimit) {
        result.verdict = ImageVerdict::TooLarge;
        return result;
    }
    if (size < 8) {
        result.verdict = ImageVerdict::NoVectorTable;
        return result;
    }
    result.initial_sp = LittleEndian32(data);
    result.reset_vector = LittleEndian32(data + 4);
    // The reset handler's address has bit 0 set: Cortex-M runs Thumb code only.
    const bool thumb = (result.reset_vector & 1u) != 0 && result.reset_vector != 0xFFFFFFFFu;
    if (!InLpc43xxRam(result.initial_sp) || !thumb) {
        result.verdict = ImageVerdict::NoVectorTable;
        return result;
    }
    if (size >= kPlatformMaskOffset + 4 &&
        std::memcmp(data + kFirmwareInfoOffset, "HACKRFFW", 8) == 0) {
        result.has_info_block = true;
        result.platform_mask = LittleEndian32(data + kPlatformMaskOffset);
        const std::uint32_t bit = board_id ? BoardPlatformBit(*board_id) : 0;
        if (bit != 0 && (result.platform_mask & bit) == 0) {
            result.verdict = ImageVerdict::WrongPlatform;
            return result;
        }
    }
    result.verdict = ImageVerdict::Plausible;
    return result;
}

bool ReadImageFile(const std::string& path, std::vector<std::uint8_t>& out) {
    out.clear();
    const FileHandle file{std::fopen(path.c_str(), "rb")};
    if (!file) return false;
    // One byte beyond the limit is enough to tell "too large".
    out.resize(kFlashImageLimit + 1);
    const std::size_t read = std::fread(out.data(), 1, out.size(), file.get());
    out.resize(read);
    if (std::ferror(file.get())) {
        out.clear();
        return false;
    }
    return true;
}

ImageCheckResult CheckImageFile(const std::string& path, std::optional<std::uint8_t> board_id) {
    std::vector<std::uint8_t> data;
    if (!ReadImageFile(path, data)) return ImageCheckResult{};
    return CheckImage(data.data(), data.size(), board_id);
}

}  // namespace vantrel
