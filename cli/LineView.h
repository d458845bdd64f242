#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "ProgressBar.h"
#include "StartWorkflow.h"

namespace vantrel::cli {

// The dialog's StatusView as terminal lines: each text a run writes is
// printed as it arrives, under the label the dialog shows beside it. Keeps
// the last text of each line so that the command can tell how the run ended.
class LineView : public StatusView {
public:
    // With `quiet`, only lines that report a failure are printed, to `err`.
    // A bar that a failed phase left unfinished is ended before each line,
    // which would otherwise continue the bar's line on the terminal.
    LineView(int index, std::ostream& out, std::ostream& err, bool quiet,
             ProgressBar* progress = nullptr)
        : index_(index), out_(out), err_(err), quiet_(quiet), progress_(progress) {}

    int GetSelectedIndex() override { return index_; }
    void SetDlgItemText(int id, const std::wstring& text) override;
    void MessageBox(const std::wstring& text, const std::wstring& caption) override;

    const std::optional<std::wstring>& DeviceLine() const { return device_; }
    const std::optional<std::wstring>& StatusLine() const { return status_; }
    bool MessageShown() const { return message_shown_; }

private:
    void Print(const std::string& line, bool failure);

    int index_;
    std::ostream& out_;
    std::ostream& err_;
    bool quiet_;
    ProgressBar* progress_;
    std::optional<std::wstring> device_;
    std::optional<std::wstring> status_;
    bool message_shown_ = false;
};

}  // namespace vantrel::cli
