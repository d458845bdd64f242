/*
 * Reads the SPI flash in short requests and puts a saved copy under its file name. ReadFlash takes
 * each request's size from FlashReadChunkLength. A save asks CheckSaveTarget before the read and
 * CommitSavedFlash after it, since the name can be taken in between.
 */
#include "FlashRead.h"

#include <cerrno>

#include "FlashWriter.h"
#include "PlatformFiles.h"

namespace vantrel {

std::size_t FlashReadChunkLength(std::size_t remaining) {
    // 319 bytes go out as 255, 63 and 1.
    std::size_t length = remaining < kFlashReadChunk ? remaining : kFlashReadChunk;
    // Only a last, short chunk can land on a multiple of 64; taking one byte
    // less leaves a single byte for the next request.
    if (length % 64 == 0 && length > 0) --length;
    return length;
}

int ReadFlash(hackrf_device* device, std::uint32_t address, std::uint8_t* out, std::size_t length,
              ProgressObserver* progress, ProgressPhase phase, const std::atomic<bool>* cancel) {
    // Subtracting after the first test cannot wrap, whereas address + length could.
    if (address > kFlashImageLimit || length > kFlashImageLimit - address) {
        return HACKRF_ERROR_INVALID_PARAM;
    }
    std::size_t done = 0;
    while (done < length) {
        // A cancel during the last request goes unnoticed, and the complete read succeeds.
        if (cancel != nullptr && cancel->load()) return FLASH_ERROR_CANCELLED;
        const std::size_t chunk = FlashReadChunkLength(length - done);
        const int result = hackrf_spiflash_read(device, address + static_cast<std::uint32_t>(done),
                                                static_cast<std::uint16_t>(chunk), out + done);
        if (result != HACKRF_SUCCESS) return result;
        done += chunk;
        if (progress != nullptr) progress->OnProgress(phase, done, length);
    }
    return HACKRF_SUCCESS;
}

int CheckSaveTarget(const std::string& path, bool overwrite) {
    return !overwrite && KindOf(path, false) != PathKind::Missing ? FLASH_ERROR_FILE_EXISTS : 0;
}

int CommitSavedFlash(TemporaryFile& file, const std::vector<std::uint8_t>& contents, bool overwrite) {
    if (!file.Write(contents.data(), contents.size())) return FLASH_ERROR_BACKUP_FAILED;
    if (overwrite ? file.Commit() : file.CommitNew()) return 0;
    // errno must still be the failed commit's, so no call may come between.
    return errno == EEXIST ? FLASH_ERROR_FILE_EXISTS : FLASH_ERROR_BACKUP_FAILED;
}

}  // namespace vantrel
