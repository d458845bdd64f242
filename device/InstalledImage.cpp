/*
 * Reads the firmware installed on a board and sorts it into a kind, adding a checksum verdict when
 * the whole flash was read. ReadInstalledImage fetches the bytes, JudgeInstalled sets the kind and
 * the information block, and JudgeChecksum relies on both, so it has to come second.
 */
#include "InstalledImage.h"

#include <algorithm>
#include <vector>

#include "FlashRead.h"
#include "ImageCheck.h"

namespace vantrel {

InstalledImage JudgeInstalled(const std::uint8_t* head, std::size_t size) {
    InstalledImage image;
    size = std::min(size, kInstalledHeadSize);
    // std::all_of holds for an empty range, so without the size test zero bytes would pass for an
    // erased flash.
    if (size > 0 && std::all_of(head, head + size, [](std::uint8_t b) { return b == 0xFF; })) {
        image.kind = InstalledKind::Empty;
        return image;
    }
    image.info = ReadFirmwareInfo(head, size);
    if (image.info) {
        image.kind = InstalledKind::Informed;
        return image;
    }
    // The same test of a vector table as for a file to be written.
    const ImageCheckResult check = CheckImage(head, size);
    // CheckImage calls zero bytes Empty, not NoVectorTable; the size test turns that case into
    // Unknown too.
    image.kind = check.verdict == ImageVerdict::NoVectorTable || size < 8 ? InstalledKind::Unknown
                                                                          : InstalledKind::Legacy;
    return image;
}

void JudgeChecksum(InstalledImage& image, const std::uint8_t* flash, std::size_t size) {
    if (image.kind != InstalledKind::Informed || !VersionRequiresChecksum(image.info->version)) {
        image.checksum = FlashChecksum::NotCarried;
        return;
    }
    image.checksum = FlashWordSum(flash, size) == 0 ? FlashChecksum::Holds : FlashChecksum::Wrong;
}

int ReadInstalledImage(hackrf_device* device, InstalledImage& out, bool whole_flash,
                       ProgressObserver* progress, const std::atomic<bool>* cancel) {
    out = InstalledImage{};
    std::vector<std::uint8_t> flash(whole_flash ? kFirmwareFlashSize : kInstalledHeadSize);
    const int result = ReadFlash(device, 0, flash.data(), flash.size(), progress,
                                 ProgressPhase::Read, cancel);
    // A failed or cancelled read leaves `out` at its defaults: Unknown, checksum NotChecked.
    if (result != HACKRF_SUCCESS) return result;
    out = JudgeInstalled(flash.data(), flash.size());
    if (whole_flash) JudgeChecksum(out, flash.data(), flash.size());
    return HACKRF_SUCCESS;
}

}  // namespace vantrel
