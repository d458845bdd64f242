/*
 * Decides whether an image from a release may be flashed, stopping at the first rule it breaks.
 * The general image check runs first for size and vector table, then the firmware facts are read
 * again and held to the stricter release rules.
 */
#include "ReleaseImageCheck.h"

namespace vantrel {

std::uint32_t AcceptedPlatforms(BoardFamily family) {
    return family == BoardFamily::HackrfPro ? kPlatformHackrfPro
                                            : kPlatformHackrfOne | kPlatformHackrfOneR9;
}

ReleaseImageCheck CheckReleaseImage(const std::uint8_t* data, std::size_t size,
                                    std::uint32_t accepted) {
    ReleaseImageCheck check;
    check.size = size;
    check.accepted = accepted;
    // The local file's check first: the same words for the same faults.
    switch (CheckImage(data, size).verdict) {
        case ImageVerdict::Empty: check.verdict = ReleaseImageVerdict::Empty; return check;
        case ImageVerdict::TooLarge: check.verdict = ReleaseImageVerdict::TooLarge; return check;
        case ImageVerdict::NoVectorTable:
            check.verdict = ReleaseImageVerdict::NoVectorTable;
            return check;
        // BadChecksum also lands here, so that the chain below can name a wrong platform or a
        // wrong size before it blames the sum. A 900 KiB image whose version calls for the
        // checksum ends as WrongSize.
        default: break;
    }
    check.facts = ReadFirmwareFacts(data, size);
    if (!check.facts.info) {
        check.verdict = ReleaseImageVerdict::NoInfoBlock;
    } else if ((check.facts.info->supported_platforms & accepted) == 0) {
        check.verdict = ReleaseImageVerdict::WrongPlatform;
    } else if (check.facts.checksum_required && size != kFirmwareFlashSize) {
        check.verdict = ReleaseImageVerdict::WrongSize;
    } else if (check.facts.checksum_required && !check.facts.checksum_holds) {
        check.verdict = ReleaseImageVerdict::ChecksumMismatch;
    } else {
        check.verdict = ReleaseImageVerdict::Fits;
    }
    return check;
}

}  // namespace vantrel
