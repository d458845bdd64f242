#pragma once

// Saving the whole SPI flash into a file.

#include <atomic>
#include <string>

#include "DeviceTools.h"
#include "FlashWriter.h"

namespace vantrel {

struct ReadRequest {
    std::string path;    // appears only once complete
    std::string serial;  // empty: the first HackRF
    ProgressObserver* progress = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    bool overwrite = false;  // an existing file of that name may be replaced
};

struct ReadOutcome {
    // 0, a libhackrf result, FLASH_ERROR_CANCELLED, FLASH_ERROR_FILE_EXISTS
    // (the file exists and overwrite was not given), or FLASH_ERROR_BACKUP_FAILED
    // when the file cannot be written.
    int result = 0;
    // After a libhackrf failure: whether the HackRF could be found and opened
    // at all, since an open failure leaves a generic code too.
    DeviceAccess access = DeviceAccess::Usable;

    bool Succeeded() const { return result == 0; }
};

ReadOutcome SaveFlash(const ReadRequest& request);

}  // namespace vantrel
