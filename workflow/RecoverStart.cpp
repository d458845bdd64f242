#include "RecoverStart.h"

#include "DeviceReport.h"
#include "DfuLoader.h"
#include "Widen.h"

namespace vantrel {

namespace {

constexpr int kLibusbAccessDenied = -3;  // LIBUSB_ERROR_ACCESS

// Puts each step of the recovery on the view's lines. The wait's ticks
// write the same text again: each write lets the window repaint.
class StatusLines final : public RecoverObserver {
public:
    StatusLines(StatusView& view, bool by_row) : m_view(view), m_byRow(by_row) {}

    void OnDfuDeviceFound() override { m_view.SetDlgItemText(IDC_STATIC_DEVICE, L"DFU mode."); }
    void OnLoadBegin(std::size_t) override { m_view.SetDlgItemText(IDC_STATIC_STATUS, L"Loading into RAM\u2026"); }
    void OnWaitBegin(std::chrono::milliseconds) override { ShowWaiting(); }
    void OnWaiting(std::chrono::milliseconds, std::chrono::milliseconds) override { ShowWaiting(); }
    // A row's START run probes the HackRF and says so itself.
    void OnUp(const std::string&) override {
        if (!m_byRow) m_view.SetDlgItemText(IDC_STATIC_DEVICE, L"ok.");
    }
    StatusView& View() override { return m_view; }

private:
    void ShowWaiting() { m_view.SetDlgItemText(IDC_STATIC_STATUS, L"Waiting for the HackRF\u2026"); }

    StatusView& m_view;
    bool m_byRow;
};

std::wstring DfuFileText(dfu::DfuFileVerdict verdict) {
    switch (verdict) {
        case dfu::DfuFileVerdict::Valid: break;
        case dfu::DfuFileVerdict::Unreadable: return L"Cannot read the DFU file.";
        case dfu::DfuFileVerdict::NotRegularFile: return L"The DFU file is not a regular file.";
        case dfu::DfuFileVerdict::NoSuffix: return L"Not a DFU file.";
        case dfu::DfuFileVerdict::BadSuffixLength:
        case dfu::DfuFileVerdict::BadCrc: return L"The DFU file is damaged.";
        case dfu::DfuFileVerdict::TooLarge: return L"The DFU file is too large for the RAM.";
        case dfu::DfuFileVerdict::OtherDevice: return L"The DFU file is for another device.";
        case dfu::DfuFileVerdict::NoBootHeader: return L"Not a HackRF DFU file.";
    }
    return L"DFU file refused.";
}

std::wstring LoadText(const dfu::DfuResult& load) {
    switch (load.outcome) {
        case dfu::DfuOutcome::Loaded:
        case dfu::DfuOutcome::LoadFailed: break;
        case dfu::DfuOutcome::UsbFailed: return L"USB error.";
        case dfu::DfuOutcome::NoDevice: return L"No HackRF in DFU mode.";
        case dfu::DfuOutcome::SeveralDevices: return L"More than one device in DFU mode.";
        case dfu::DfuOutcome::OpenFailed:
            return load.usb_error == kLibusbAccessDenied ? L"No permission to open the HackRF in DFU mode."
                                                         : L"Cannot open the HackRF in DFU mode.";
        case dfu::DfuOutcome::Cancelled: return FlashOutcomeText(FLASH_ERROR_CANCELLED);
    }
    return L"Loading into RAM failed.";
}

std::wstring WaitText(const dfu::WaitResult& up) {
    switch (up.outcome) {
        case dfu::WaitOutcome::Up:
        case dfu::WaitOutcome::TimedOut: break;
        case dfu::WaitOutcome::Cancelled: return FlashOutcomeText(FLASH_ERROR_CANCELLED);
        case dfu::WaitOutcome::UsbFailed: return L"USB error.";
    }
    return L"The HackRF did not come up.";
}

}  // namespace

bool DfuModeDeviceInstead(int probe_result) {
    return probe_result == kResultNotFound && dfu::ScanBus().dfu_devices > 0;
}

std::wstring RecoverOutcomeText(const RecoverOutcome& outcome, const ServerSettings& servers) {
    switch (outcome.stage) {
        case RecoverStage::ImageRefused: return WriteOutcomeText(outcome.write);
        case RecoverStage::DfuFileRefused: return DfuFileText(outcome.dfu_file.verdict);
        case RecoverStage::BusScanFailed: return L"USB error.";
        case RecoverStage::NoDfuDevice: return L"No HackRF in DFU mode.";
        case RecoverStage::NoDfuInRelease: return L"The release holds no DFU file for this board.";
        case RecoverStage::FetchFailed:
            if (outcome.release_row != nullptr)
                return Widen(ReleaseFailureText(*outcome.release_row, outcome.release));
            return FetchFailureText(outcome.row, servers);
        case RecoverStage::LoadFailed: return LoadText(outcome.load);
        case RecoverStage::NotUp: return WaitText(outcome.up);
        case RecoverStage::Flashed: break;
    }
    if (outcome.row < 0) return WriteOutcomeText(outcome.write);
    if (outcome.start.stage == RunStage::FetchFailed) return FetchFailureText(outcome.row, servers);
    if (outcome.start.stage == RunStage::ProbeFailed) return ProbeFailureText(outcome.start.probe_result);
    return FlashOutcomeText(outcome.start.flash_result);
}

RecoverOutcome RunRecoverStart(StatusView& view, const RecoverRequest& request) {
    StatusLines lines(view, request.row >= 0);
    const RecoverOutcome outcome = RecoverFromDfu(request, lines);
    // A row's START run that got as far as the fetch has written its outcome.
    const bool written = outcome.stage == RecoverStage::Flashed && outcome.row >= 0 &&
                         outcome.start.stage != RunStage::ProbeFailed;
    if (!written) view.SetDlgItemText(IDC_STATIC_STATUS, RecoverOutcomeText(outcome, request.run.servers));
    return outcome;
}

}  // namespace vantrel
