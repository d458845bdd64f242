#include "StartWorkflow.h"

#include "DeviceTools.h"
#include "FirmwareCatalogue.h"
#include "FirmwareDownloader.h"
#include "Widen.h"
#include "WorkingDirectory.h"

namespace vantrel {

namespace {

// The release row's part of a run, once the probe has passed.
void RunRelease(StatusView& view, const RunOptions& options, RunOutcome& outcome) {
    const CatalogueRow& row = *outcome.release_row;
    auto request = DownloadRequestFor<ReleaseFetchRequest>(options);
    request.row = &row;
    outcome.release = options.release && options.release->Succeeded() ? *options.release
                                                                       : FetchReleaseAsset(request);
    if (!outcome.release.Succeeded()) {
        outcome.stage = RunStage::FetchFailed;
        view.SetDlgItemText(IDC_STATIC_STATUS, Widen(ReleaseFailureText(row, outcome.release)));
        return;
    }
    if (outcome.release.from_cache)
        view.ShowNotice(Widen(ReleaseFromCacheText(row, outcome.release)));
    if (!options.release_tag.empty() && outcome.release.release.tag != options.release_tag) {
        outcome.stage = RunStage::FetchFailed;
        outcome.held_to = options.release_tag;
        view.SetDlgItemText(IDC_STATIC_STATUS,
                            Widen(ReleaseChangedText(row, options.release_tag, outcome.release)));
        return;
    }
    // The board decides which image; the probe found it, so it answers.
    if (const int result = ReadBoardId(options.flash.serial, outcome.board_id); result != 0) {
        outcome.stage = RunStage::ProbeFailed;
        outcome.probe_result = result;
        view.SetDlgItemText(IDC_STATIC_DEVICE, ProbeFailureText(result));
        return;
    }
    const auto family = BoardFamilyOf(outcome.board_id);
    if (!family) {
        outcome.stage = RunStage::ImageRefused;
        outcome.unserved_board = true;
        view.SetDlgItemText(IDC_STATIC_STATUS, Widen(UnservedBoardText(row, outcome.board_id)));
        return;
    }
    outcome.image = TakeReleaseImage(outcome.release.archive, *row.release, *family,
                                     BoardPlatformBit(outcome.board_id));
    if (!outcome.image.Fits()) {
        outcome.stage = RunStage::ImageRefused;
        view.SetDlgItemText(IDC_STATIC_STATUS,
                            Widen(ReleaseImageFailureText(outcome.release, outcome.image)));
        return;
    }
    // The image passed the release's own checks; nothing here is forced.
    FlashOptions flash = options.flash;
    ApplyFlashPolicy(flash, /*force=*/false, options.rewrite);
    const std::vector<std::uint8_t>& bytes = outcome.image.entry.bytes;
    outcome.stage = RunStage::Flashed;
    outcome.flash_result = FlashImage(bytes.data(), bytes.size(), flash, &outcome.flash_report);
    if (outcome.flash_result == 0 && outcome.flash_report.already_installed) {
        view.SetDlgItemText(IDC_STATIC_STATUS,
                            AlreadyInstalledStatus(Widen(row.label), outcome.flash_report.check));
        return;
    }
    std::wstring text = FlashOutcomeText(outcome.flash_result);
    if (outcome.flash_result == 0) {
        const std::string version = outcome.image.Version();
        text += L" " + Widen(version.empty() ? outcome.release.release.tag : version);
    }
    view.SetDlgItemText(IDC_STATIC_STATUS, text);
}

}  // namespace

const CatalogueRow* ReleaseRowAt(int index, const RunOptions& options) {
    if (index < FirmwareCatalogue::kRowCount) return nullptr;
    static const Catalogue kBuiltIn = Catalogue::BuiltIn();
    const Catalogue& catalogue = options.catalogue ? *options.catalogue : kBuiltIn;
    const CatalogueRow* row = catalogue.Row(index);
    return row != nullptr && row->IsRelease() ? row : nullptr;
}

RunOutcome RunStart(StatusView& view) { return RunStart(view, RunOptions{}); }

RunOutcome RunStart(StatusView& view, const RunOptions& options) {
    RunOutcome outcome;
    const int index = view.GetSelectedIndex();
    outcome.index = index;
    if (index < 0) {
        view.MessageBox(L"Please Select Firmware!", L"error");
        return outcome;
    }

    // Past the catalogue, an index stands for row 2, as it always has.
    outcome.release_row = ReleaseRowAt(index, options);

    // The flash's stop flag ends the fetch's hashing and unpacking too.
    CFirmwareDownloader downloader(options.download_progress, options.download_tuning,
                                   options.flash.cancel);

    // The probe checks the HackRF that the flash will write.
    outcome.probe_result = ProbeInstalled(options.flash.serial, outcome.probe);
    view.SetDlgItemText(IDC_STATIC_DEVICE, L"Init.");
    if (outcome.probe_result != 0) {
        outcome.stage = RunStage::ProbeFailed;
        view.SetDlgItemText(IDC_STATIC_DEVICE, ProbeFailureText(outcome.probe_result));
        return outcome;
    }
    view.SetDlgItemText(IDC_STATIC_DEVICE, ProbeOkText(outcome.probe));

    if (outcome.release_row != nullptr) {
        RunRelease(view, options, outcome);
        return outcome;
    }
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
    outcome.probe_result = ProbeInstalled(options.flash.serial, outcome.probe);
    view.SetDlgItemText(IDC_STATIC_DEVICE, L"Init.");
    if (outcome.probe_result != 0) {
        view.SetDlgItemText(IDC_STATIC_DEVICE, ProbeFailureText(outcome.probe_result));
        return outcome;
    }
    view.SetDlgItemText(IDC_STATIC_DEVICE, ProbeOkText(outcome.probe));

    WriteRequest request;
    request.path = path;
    request.force = options.force;
    request.rewrite = options.rewrite;
    request.flash = options.flash;
    outcome.write = FlashFile(request);
    view.SetDlgItemText(IDC_STATIC_STATUS, WriteOutcomeText(outcome.write));
    // The board refused it, or its checksum did before the device was
    // touched: the box says which file, which board and what to pick
    // instead, as for a row.
    const WriteOutcome& write = outcome.write;
    const ImageVerdict verdict = write.check.verdict;
    if (write.stage == WriteStage::Refused &&
        (verdict == ImageVerdict::WrongPlatform || verdict == ImageVerdict::LegacyImage ||
         verdict == ImageVerdict::BadChecksum)) {
        view.MessageBox(RefusalMessage(write.check, write.report.board_read ? &write.report.board : nullptr,
                                       Widen(BaseName(path))),
                        L"Firmware refused");
    }
    return outcome;
}

}  // namespace vantrel
