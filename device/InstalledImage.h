#pragma once

// What a HackRF's SPI flash holds, told from its first 4 KiB (the vector
// table and the information block), and, when asked, whether the whole
// flash passes the image's checksum.

#include <libhackrf/hackrf.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "FirmwareImage.h"
#include "Progress.h"

namespace vantrel {

// How much of the flash tells what is installed.
inline constexpr std::size_t kInstalledHeadSize = 4096;

enum class InstalledKind {
    Informed,  // an image with a "HACKRFFW" block: see `info`
    Legacy,    // a vector table but no block: an image from before 2023
    Empty,     // all 0xFF: erased, nothing to start
    Unknown,   // neither: no firmware the LPC43xx could start
};

enum class FlashChecksum {
    NotChecked,  // only the head was read
    Holds,       // the word sum of the whole flash is 0
    Wrong,       // the image's version calls for the sum, and it is not 0
    NotCarried,  // the image carries no checksum (legacy, or a version before it)
};

struct InstalledImage {
    InstalledKind kind = InstalledKind::Unknown;
    std::optional<FirmwareInfoBlock> info;  // with Informed
    FlashChecksum checksum = FlashChecksum::NotChecked;
};

// Judges the flash from its first bytes (kInstalledHeadSize, or all of it).
InstalledImage JudgeInstalled(const std::uint8_t* head, std::size_t size);

// Adds the checksum verdict of the whole flash (kFirmwareFlashSize bytes).
void JudgeChecksum(InstalledImage& image, const std::uint8_t* flash, std::size_t size);

// Reads the head of the flash of an open HackRF, or with `whole_flash` all
// of it, and judges it. 0, a libhackrf result, or FLASH_ERROR_CANCELLED.
int ReadInstalledImage(hackrf_device* device, InstalledImage& out, bool whole_flash = false,
                       ProgressObserver* progress = nullptr,
                       const std::atomic<bool>* cancel = nullptr);

}  // namespace vantrel
