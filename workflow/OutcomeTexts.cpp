#include "OutcomeTexts.h"

#include <libhackrf/hackrf.h>

#include <cstdint>

#include "FirmwareCatalogue.h"
#include "FlashWriter.h"
#include "Widen.h"

namespace vantrel {

std::wstring ProbeFailureText(int result) {
    return Widen(hackrf_error_name(static_cast<hackrf_error>(result)));
}

std::wstring FlashOutcomeText(int result) {
    // 64 bits, so that the magnitude of INT_MIN is defined.
    const std::int64_t magnitude = result < 0 ? -std::int64_t{result} : std::int64_t{result};
    if (magnitude < 100) return result == 0 ? L"All Done." : ProbeFailureText(result);
    switch (result) {
        case FLASH_ERROR_NO_AUTO_RESET: return L"Auto Reset is not supported.";
        case FLASH_ERROR_SHORT_READ: return L"Failed read file.";
        case FLASH_ERROR_TOO_LARGE: return L"Request exceeds size of flash memory.";
        case FLASH_ERROR_EMPTY_FILE: return L"Requested transfer of zero bytes.";
        case FLASH_ERROR_NO_FILE: return L"Firmware Not Exist.";
        // The read-back is part of every flash; the others only come from
        // options that the dialog never sets.
        case FLASH_ERROR_VERIFY_MISMATCH: return L"Verify failed.";
        case FLASH_ERROR_BACKUP_FAILED: return L"Backup failed.";
        case FLASH_ERROR_CANCELLED: return L"Cancelled.";
        case FLASH_ERROR_WRONG_PLATFORM: return L"Firmware is for another board.";
        default:
            // The library's codes of -1000 and below: leaving the line as it
            // was could show an earlier run's "All Done." over a failed erase.
            return ProbeFailureText(result);
    }
}

std::wstring FetchFailureText(int index, const ServerSettings& settings) {
    return L"Unable to connect to " + FirmwareCatalogue::SiteName(index, settings) + L"!";
}

std::wstring WriteOutcomeText(const WriteOutcome& outcome) {
    switch (outcome.stage) {
        case WriteStage::Unreadable: return FlashOutcomeText(FLASH_ERROR_NO_FILE);
        case WriteStage::TooLarge: return FlashOutcomeText(FLASH_ERROR_TOO_LARGE);
        case WriteStage::Flashed: return FlashOutcomeText(outcome.flash_result);
        case WriteStage::Refused:
        case WriteStage::Ready:
            break;
    }
    switch (outcome.check.verdict) {
        case ImageVerdict::Empty: return FlashOutcomeText(FLASH_ERROR_EMPTY_FILE);
        case ImageVerdict::TooLarge: return FlashOutcomeText(FLASH_ERROR_TOO_LARGE);
        case ImageVerdict::NoVectorTable: return L"Not a HackRF firmware image.";
        case ImageVerdict::WrongPlatform: return FlashOutcomeText(FLASH_ERROR_WRONG_PLATFORM);
        case ImageVerdict::Unreadable: return FlashOutcomeText(FLASH_ERROR_NO_FILE);
        case ImageVerdict::Plausible: break;
    }
    return L"Image refused.";
}

}  // namespace vantrel
