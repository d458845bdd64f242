#include "StartWorkflow.h"

#include <libhackrf/hackrf.h>

#include <cstdint>

#include "FirmwareCatalogue.h"
#include "FirmwareDownloader.h"

namespace vantrel {

namespace {

std::wstring LibraryText(int result) {
    return Widen(hackrf_error_name(static_cast<hackrf_error>(result)));
}

}  // namespace

std::wstring FlashOutcomeText(int result) {
    // 64 bits, so that the magnitude of INT_MIN is defined.
    const std::int64_t magnitude = result < 0 ? -std::int64_t{result} : std::int64_t{result};
    if (magnitude < 100) return result == 0 ? L"All Done." : LibraryText(result);
    switch (result) {
        case FLASH_ERROR_NO_AUTO_RESET: return L"Auto Reset is not supported.";
        case FLASH_ERROR_SHORT_READ: return L"Failed read file.";
        case FLASH_ERROR_TOO_LARGE: return L"Request exceeds size of flash memory.";
        case FLASH_ERROR_EMPTY_FILE: return L"Requested transfer of zero bytes.";
        case FLASH_ERROR_NO_FILE: return L"Firmware Not Exist.";
        // Only asked-for options produce these; the dialog never does.
        case FLASH_ERROR_VERIFY_MISMATCH: return L"Verify failed.";
        case FLASH_ERROR_BACKUP_FAILED: return L"Backup failed.";
        case FLASH_ERROR_CANCELLED: return L"Cancelled.";
        default:
            // The library's codes of -1000 and below: leaving the line as it
            // was could show an earlier run's "All Done." over a failed erase.
            return LibraryText(result);
    }
}

void RunStart(StatusView& view) { RunStart(view, RunOptions{}); }

void RunStart(StatusView& view, const RunOptions& options) {
    const int index = view.GetSelectedIndex();
    if (index < 0) {
        view.MessageBox(L"Please Select Firmware!", L"error");
        return;
    }

    CFirmwareDownloader downloader(options.download_progress);

    // The probe checks the HackRF that the flash will write.
    const int probe = ProbeDevice(options.flash.serial);
    view.SetDlgItemText(IDC_STATIC_DEVICE, L"Init.");
    if (probe != 0) {
        view.SetDlgItemText(IDC_STATIC_DEVICE, LibraryText(probe));
        return;
    }
    view.SetDlgItemText(IDC_STATIC_DEVICE, L"ok.");

    const bool fetched = index == 0 || index == 1
                             ? downloader.FetchMakerImage(FirmwareCatalogue::Entry(index), options.servers)
                             : downloader.FetchRelease(options.servers);
    if (!fetched) {
        view.SetDlgItemText(IDC_STATIC_STATUS, L"Unable to connect to " +
                                                   FirmwareCatalogue::SiteName(index, options.servers) +
                                                   L"!");
        return;
    }

    // With default options this is the plain FlashFirmware(index).
    const int result = FlashFirmware(index, options.flash, options.flash_report);
    view.SetDlgItemText(IDC_STATIC_STATUS, FlashOutcomeText(result));
}

}  // namespace vantrel
