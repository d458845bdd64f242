#pragma once

#include <string>

#include "FlashWriter.h"
#include "ServerSettings.h"

namespace vantrel {

// Control ids of the lines a run writes.
enum : int {
    IDC_STATIC_SOURCE = 1002,  // "Firmware From:" line; never written by a run
    IDC_STATIC_DEVICE = 1003,  // "HackRF One Status:" line
    IDC_STATIC_STATUS = 1004,  // "Status:" line
};

// What a run needs of the screen.
class StatusView {
public:
    virtual ~StatusView() = default;
    virtual int GetSelectedIndex() = 0;  // -1 when nothing is selected
    virtual void SetDlgItemText(int id, const std::wstring& text) = 0;
    virtual void MessageBox(const std::wstring& text, const std::wstring& caption) = 0;
};

// Everything a run can be told beyond the view; the defaults are the
// dialog's run with the compiled-in servers.
struct RunOptions {
    ServerSettings servers = CompiledServerSettings();
    FlashOptions flash{};
    ProgressObserver* download_progress = nullptr;
    FlashReport* flash_report = nullptr;  // filled when the run reaches the flash
};

// One press of START: selection check, probe, fetch, flash, and the texts.
void RunStart(StatusView& view);
void RunStart(StatusView& view, const RunOptions& options);

// The outcome line's text for a flash result.
std::wstring FlashOutcomeText(int result);

}  // namespace vantrel
