#pragma once

#include <libhackrf/hackrf.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Progress.h"
#include "TemporaryFile.h"

namespace vantrel {

// Most bytes one read request asks for. Firmware 2026.01.1 to 2026.01.3 fails
// reads whose length is a multiple of 64, so no request ever has such a length.
inline constexpr std::size_t kFlashReadChunk = 255;

// Length of the next read request for `remaining` bytes: at most
// kFlashReadChunk and never a multiple of 64.
std::size_t FlashReadChunkLength(std::size_t remaining);

// Reads `length` bytes of the SPI flash from `address` into `out`, reporting
// (bytes read, length) under `phase` after each request. Returns 0 or the
// libhackrf result of the failing request; -2 (invalid parameter) with nothing
// sent when the range leaves the flash; FLASH_ERROR_CANCELLED when `cancel`
// became true before a request.
int ReadFlash(hackrf_device* device, std::uint32_t address, std::uint8_t* out, std::size_t length,
              ProgressObserver* progress = nullptr, ProgressPhase phase = ProgressPhase::Read,
              const std::atomic<bool>* cancel = nullptr);

// A file that the whole flash is saved into (read FILE, --backup FILE) is
// new unless it may be overwritten: FLASH_ERROR_FILE_EXISTS when something
// has the name and may not be replaced, else 0. Asked before the flash is
// read, so that the refusal costs no USB traffic.
int CheckSaveTarget(const std::string& path, bool overwrite);

// Writes the flash's contents into `file` and gives it its name; without
// `overwrite` only if the name is still free then (FLASH_ERROR_FILE_EXISTS,
// the file of that name untouched). FLASH_ERROR_BACKUP_FAILED when the file
// cannot be written, else 0.
int CommitSavedFlash(TemporaryFile& file, const std::vector<std::uint8_t>& contents, bool overwrite);

}  // namespace vantrel
