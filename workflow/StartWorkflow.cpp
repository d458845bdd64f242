#include "StartWorkflow.h"

#include "FirmwareCatalogue.h"
#include "FirmwareDownloader.h"

namespace vantrel {

RunOutcome RunStart(StatusView& view) { return RunStart(view, RunOptions{}); }

RunOutcome RunStart(StatusView& view, const RunOptions& options) {
    RunOutcome outcome;
    const int index = view.GetSelectedIndex();
    outcome.index = index;
    if (index < 0) {
        view.MessageBox(L"Please Select Firmware!", L"error");
        return outcome;
    }

    // The flash's stop flag ends the fetch's hashing and unpacking too.
    CFirmwareDownloader downloader(options.download_progress, options.download_tuning,
                                   options.flash.cancel);

    // The probe checks the HackRF that the flash will write.
    outcome.probe_result = ProbeDevice(options.flash.serial);
    view.SetDlgItemText(IDC_STATIC_DEVICE, L"Init.");
    if (outcome.probe_result != 0) {
        outcome.stage = RunStage::ProbeFailed;
        view.SetDlgItemText(IDC_STATIC_DEVICE, ProbeFailureText(outcome.probe_result));
        return outcome;
    }
    view.SetDlgItemText(IDC_STATIC_DEVICE, L"ok.");

    outcome.fetch = downloader.FetchRowOutcome(index, options.servers);
    if (!outcome.fetch.Succeeded()) {
        outcome.stage = RunStage::FetchFailed;
        view.SetDlgItemText(IDC_STATIC_STATUS, FetchFailureText(index, options.servers));
        return outcome;
    }

    FlashOptions flash = options.flash;
    ApplyFlashPolicy(flash, options.force, options.rewrite);
    outcome.stage = RunStage::Flashed;
    outcome.flash_result = FlashFirmware(index, flash, &outcome.flash_report);
    const FlashReport& report = outcome.flash_report;
    const std::wstring& label = FirmwareCatalogue::Entry(index).label;
    view.SetDlgItemText(IDC_STATIC_STATUS,
                        outcome.flash_result == 0 && report.already_installed
                            ? AlreadyInstalledStatus(label, report.check)
                            : FlashOutcomeText(outcome.flash_result));
    if (RefusalVerdict(outcome.flash_result) != ImageVerdict::Plausible) {
        view.MessageBox(RefusalMessage(report.check, report.board_read ? &report.board : nullptr, label),
                        L"Firmware refused");
    }
    return outcome;
}

FileRunOutcome RunStartWithFile(StatusView& view, const std::string& path,
                                const RunOptions& options) {
    FileRunOutcome outcome;
    outcome.probe_result = ProbeDevice(options.flash.serial);
    view.SetDlgItemText(IDC_STATIC_DEVICE, L"Init.");
    if (outcome.probe_result != 0) {
        view.SetDlgItemText(IDC_STATIC_DEVICE, ProbeFailureText(outcome.probe_result));
        return outcome;
    }
    view.SetDlgItemText(IDC_STATIC_DEVICE, L"ok.");

    WriteRequest request;
    request.path = path;
    request.force = options.force;
    request.rewrite = options.rewrite;
    request.flash = options.flash;
    outcome.write = FlashFile(request);
    view.SetDlgItemText(IDC_STATIC_STATUS, WriteOutcomeText(outcome.write));
    return outcome;
}

}  // namespace vantrel
