#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BoardIdentity.h"
#include "FirmwareImage.h"
#include "RegularFile.h"

namespace vantrel {

// Why a file cannot be a HackRF/PortaPack firmware image. The check is a
// plausibility test made before the erase, not a proof: it refuses what is
// certainly wrong (an HTML error page, a zip archive, an image for another
// board) and lets through anything that looks like Cortex-M firmware.
enum class ImageVerdict {
    Plausible,
    Unreadable,      // the file cannot be opened or read
    NotRegularFile,  // a directory, FIFO, device or socket (see kind): never opened
    Empty,
    TooLarge,        // more than kFlashImageLimit bytes
    NoVectorTable,   // offset 0 holds no plausible initial SP and Thumb reset address
    WrongPlatform,   // its "HACKRFFW" block excludes the attached board
    LegacyImage,     // no "HACKRFFW" block, on a board that needs one (HackRF One r9, HackRF Pro)
    BadChecksum,     // its version calls for the word-sum checksum, and the sum is wrong
};

// What a file that is no image looks like instead, for a refusal that
// speaks plainly.
enum class ImageLook {
    Unknown,
    ZipArchive,  // starts with a zip archive's local header or end record
    HtmlPage,    // starts (after white space) with an HTML document's tag
};

struct ImageCheckResult {
    ImageVerdict verdict = ImageVerdict::Unreadable;
    std::uint64_t size = 0;
    std::uint32_t initial_sp = 0;      // word 0, when the image has one
    std::uint32_t reset_vector = 0;    // word 1, when the image has one
    bool has_info_block = false;       // "HACKRFFW" at 0x400
    std::uint32_t platform_mask = 0;   // supported platforms named by that block
    std::string version;               // that block's version text
    bool checksum_required = false;    // the version calls for the word-sum checksum
    std::uint32_t board_platforms = 0; // the board's platform bits, when a board was given
    FileKind kind = FileKind::Regular; // NotRegularFile: what the path names
    ImageLook look = ImageLook::Unknown; // NoVectorTable: what the file is instead, if known
};

// Whether `address` lies in the LPC43xx's RAM, where a reset stack pointer
// must point (the top of a region counts: the stack grows down from there).
bool InLpc43xxRam(std::uint32_t address);

// Checks an image in memory: size, vector table and, where its version calls
// for it, the word-sum checksum. With a board id the board's needs are
// checked too (the platform mask includes it; a legacy image is refused on
// the HackRF One r9 and the HackRF Pro); without one (or for a board with no
// known platform bit) they are not.
ImageCheckResult CheckImage(const std::uint8_t* data, std::size_t size,
                            std::optional<std::uint8_t> board_id = std::nullopt);

// What the flash writer checks in its device session, before the erase: the
// checksum and the board's needs as above, not the vector table (the
// catalogue's images are vouched for by their digests). Plausible,
// BadChecksum, WrongPlatform or LegacyImage.
ImageCheckResult CheckCompatibility(const std::uint8_t* data, std::size_t size,
                                    const BoardIdentity& board);

// Whether a board with these platform bits runs only images that carry the
// information block: the HackRF One r9 and the HackRF Pro.
bool NeedsInformationBlock(std::uint32_t board_platforms);

// Reads at most kFlashImageLimit + 1 bytes of the file into `out`, enough to
// tell an image that is too large; false when it cannot be opened or read,
// or is no regular file (then `kind` tells what it is, and it was not opened).
bool ReadImageFile(const std::string& path, std::vector<std::uint8_t>& out,
                   FileKind* kind = nullptr);

// Reads the file as ReadImageFile does and checks it.
ImageCheckResult CheckImageFile(const std::string& path,
                                std::optional<std::uint8_t> board_id = std::nullopt);

}  // namespace vantrel
