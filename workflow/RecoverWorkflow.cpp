#include "RecoverWorkflow.h"

namespace vantrel {

namespace {

// The observer's view with the request's row as its selection.
class RowView final : public StatusView {
public:
    RowView(StatusView& view, int row) : m_view(view), m_row(row) {}
    int GetSelectedIndex() override { return m_row; }
    void SetDlgItemText(int id, const std::wstring& text) override { m_view.SetDlgItemText(id, text); }
    void MessageBox(const std::wstring& text, const std::wstring& caption) override {
        m_view.MessageBox(text, caption);
    }

private:
    StatusView& m_view;
    int m_row;
};

}  // namespace

RecoverOutcome RecoverFromDfu(const RecoverRequest& request, RecoverObserver& observer) {
    RecoverOutcome outcome;
    outcome.row = request.row;
    const bool by_row = request.row >= 0;

    // Everything that needs no device comes first: a wrong file, a missing
    // DFU device or a failed download costs nothing while the HackRF is
    // still in DFU mode.
    if (!by_row && !request.force) {
        outcome.write = CheckFileForWrite(request.image, false);
        if (outcome.write.stage != WriteStage::Ready) {
            outcome.stage = RecoverStage::ImageRefused;
            return outcome;
        }
    }
    outcome.release_row = by_row ? ReleaseRowAt(request.row, request.run) : nullptr;
    const bool dfuFromRelease = outcome.release_row != nullptr && request.dfu_image.empty();
    if (!dfuFromRelease) {
        outcome.dfu_file = dfu::CheckDfuFile(request.dfu_image);
        if (outcome.dfu_file.verdict != dfu::DfuFileVerdict::Valid) {
            outcome.stage = RecoverStage::DfuFileRefused;
            return outcome;
        }
    }
    outcome.scan = dfu::ScanBus();
    if (outcome.scan.usb_error != 0) {
        outcome.stage = RecoverStage::BusScanFailed;
        return outcome;
    }
    if (outcome.scan.dfu_devices == 0) {
        outcome.stage = RecoverStage::NoDfuDevice;
        return outcome;
    }
    observer.OnDfuDeviceFound();
    if (outcome.release_row != nullptr) {
        auto fetch = DownloadRequestFor<ReleaseFetchRequest>(request.run);
        fetch.row = outcome.release_row;
        outcome.release = FetchReleaseAsset(fetch);
        if (!outcome.release.Succeeded()) {
            outcome.stage = RecoverStage::FetchFailed;
            return outcome;
        }
        if (dfuFromRelease) {
            const auto* patterns = outcome.release_row->release->DfuPatterns(request.dfu_family);
            if (patterns != nullptr) {
                // A little past the RAM, so that the check names a file too large.
                outcome.dfu_entry =
                    TakeArchiveEntry(outcome.release.archive, *patterns, dfu::kDfuRamLimit + 4096);
            } else {
                outcome.dfu_entry.status = EntryTaking::NoMatch;
            }
            if (outcome.dfu_entry.status != EntryTaking::Taken) {
                outcome.stage = RecoverStage::NoDfuInRelease;
                return outcome;
            }
            outcome.dfu_file = dfu::CheckDfuBytes(outcome.dfu_entry.bytes);
            if (outcome.dfu_file.verdict != dfu::DfuFileVerdict::Valid) {
                outcome.stage = RecoverStage::DfuFileRefused;
                return outcome;
            }
        }
        observer.OnReleaseFetched(outcome.release, outcome.dfu_entry.name);
    } else if (by_row) {
        auto fetch = DownloadRequestFor<FetchRequest>(request.run);
        fetch.index = request.row;
        outcome.fetched = FetchRow(fetch);
        if (!outcome.fetched.Succeeded()) {
            outcome.stage = RecoverStage::FetchFailed;
            return outcome;
        }
        observer.OnFetched(outcome.fetched);
    }

    observer.OnLoadBegin(outcome.dfu_file.payload.size());
    dfu::DfuLoadOptions load;
    load.progress = request.run.flash.progress;
    load.cancel = request.run.flash.cancel;
    outcome.load = dfu::LoadIntoRam(outcome.dfu_file.payload, load);
    observer.OnLoadEnd();
    if (outcome.load.outcome != dfu::DfuOutcome::Loaded) {
        outcome.stage = RecoverStage::LoadFailed;
        return outcome;
    }

    dfu::WaitOptions wait;
    wait.limit = request.wait;
    wait.cancel = request.run.flash.cancel;
    wait.on_wait = [&](std::chrono::milliseconds waited, std::chrono::milliseconds limit) {
        observer.OnWaiting(waited, limit);
    };
    observer.OnWaitBegin(request.wait);
    outcome.up = dfu::WaitForNewHackrf(outcome.scan, wait);
    observer.OnWaitEnd();
    if (outcome.up.outcome != dfu::WaitOutcome::Up) {
        outcome.stage = RecoverStage::NotUp;
        return outcome;
    }
    observer.OnUp(outcome.up.serial);

    // That HackRF and no other, verified, restarted at the end.
    outcome.stage = RecoverStage::Flashed;
    RunOptions run = request.run;
    run.flash.serial = outcome.up.serial;
    run.flash.verify = true;
    run.force = run.force || request.force;
    if (by_row) {
        RowView view(observer.View(), request.row);
        if (outcome.release_row != nullptr) run.release = &outcome.release;
        outcome.start = RunStart(view, run);
    } else {
        WriteRequest write;
        write.path = request.image;
        write.force = request.force;
        write.rewrite = run.rewrite;
        write.flash = run.flash;
        outcome.write = FlashFile(write);
    }
    return outcome;
}

}  // namespace vantrel
