#pragma once

#include <cstddef>
#include <cstdint>

#include "Catalogue.h"
#include "FirmwareImage.h"
#include "ImageCheck.h"

namespace vantrel {

// Why an image taken out of a release zip may not be flashed. A release row
// knows which firmware it fetched, so its images are held to more than a
// local file: they must say what they are and which boards they run on.
enum class ReleaseImageVerdict {
    Fits,
    Empty,
    TooLarge,          // more than the 1 MiB flash
    NoVectorTable,     // offset 0 holds no plausible initial SP and Thumb reset address
    NoInfoBlock,       // no "HACKRFFW" block: a legacy image, or not firmware at all
    WrongPlatform,     // its platform mask names none of the accepted platforms
    WrongSize,         // its version calls for the checksum, which covers exactly 1 MiB
    ChecksumMismatch,  // its version calls for the checksum, and the word sum is not 0
};

struct ReleaseImageCheck {
    ReleaseImageVerdict verdict = ReleaseImageVerdict::Empty;
    std::size_t size = 0;
    FirmwareImageFacts facts;        // the block, when there is one, and the checksum
    std::uint32_t accepted = 0;      // the platform bits it was checked against

    bool Fits() const { return verdict == ReleaseImageVerdict::Fits; }
};

// The platform bits of which an image for a board family must name one, when
// no board is attached to say which (with a board: BoardPlatformBit).
std::uint32_t AcceptedPlatforms(BoardFamily family);

// Checks a release image against the rules, in this order: size, vector
// table, information block, platform mask, then (where the version calls for
// it) the exact size and the word-sum checksum.
ReleaseImageCheck CheckReleaseImage(const std::uint8_t* data, std::size_t size,
                                    std::uint32_t accepted);

}  // namespace vantrel
