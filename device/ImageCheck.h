#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FirmwareImage.h"

namespace vantrel {

// Why a file cannot be a HackRF/PortaPack firmware image. The check is a
// plausibility test made before the erase, not a proof: it refuses what is
// certainly wrong (an HTML error page, a zip archive, an image for another
// board) and lets through anything that looks like Cortex-M firmware.
enum class ImageVerdict {
    Plausible,
    Unreadable,      // the file cannot be opened or read
    Empty,
    TooLarge,        // more than kFlashImageLimit bytes
    NoVectorTable,   // offset 0 holds no plausible initial SP and Thumb reset address
    WrongPlatform,   // its "HACKRFFW" block excludes the attached board
};

struct ImageCheckResult {
    ImageVerdict verdict = ImageVerdict::Unreadable;
    std::uint64_t size = 0;
    std::uint32_t initial_sp = 0;      // word 0, when the image has one
    std::uint32_t reset_vector = 0;    // word 1, when the image has one
    bool has_info_block = false;       // "HACKRFFW" at 0x400
    std::uint32_t platform_mask = 0;   // supported platforms named by that block
};

// The platform bit (HACKRF_PLATFORM_*) of a board id read with
// hackrf_board_id_read; 0 for an id with no known bit.
std::uint32_t BoardPlatformBit(std::uint8_t board_id);

// Whether `address` lies in the LPC43xx's RAM, where a reset stack pointer
// must point (the top of a region counts: the stack grows down from there).
bool InLpc43xxRam(std::uint32_t address);

// Checks an image in memory. With a board id the platform mask is checked
// too; without one (or for a board with no known platform bit) it is not.
ImageCheckResult CheckImage(const std::uint8_t* data, std::size_t size,
                            std::optional<std::uint8_t> board_id = std::nullopt);

// Reads at most kFlashImageLimit + 1 bytes of the file into `out`, enough to
// tell an image that is too large; false when it cannot be opened or read.
bool ReadImageFile(const std::string& path, std::vector<std::uint8_t>& out);

// Reads the file as ReadImageFile does and checks it.
ImageCheckResult CheckImageFile(const std::string& path,
                                std::optional<std::uint8_t> board_id = std::nullopt);

}  // namespace vantrel
