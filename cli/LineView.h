#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "ProgressBar.h"
#include "StartWorkflow.h"

namespace vantrel::cli {

// The dialog's StatusView as terminal lines: each text a run writes is
// printed as it arrives, under the label the dialog shows beside it.
class LineView : public StatusView {
public:
    // With `quiet`, nothing is printed while the run lasts; ShowFailure then
    // prints the line that tells why it failed, to `err`.
    // A bar that a failed phase left unfinished is ended before each line,
    // which would otherwise continue the bar's line on the terminal.
    LineView(int index, std::ostream& out, std::ostream& err, bool quiet,
             ProgressBar* progress = nullptr)
        : index_(index), out_(out), err_(err), quiet_(quiet), progress_(progress) {}

    int GetSelectedIndex() override { return index_; }
    void SetDlgItemText(int id, const std::wstring& text) override;
    void MessageBox(const std::wstring& text, const std::wstring& caption) override;
    // On stderr, as a line of the program's own; nothing under `quiet`.
    void ShowNotice(const std::wstring& text) override;

    // Under `quiet`, prints the line that shows why the run failed: the
    // device line after a failed probe, else the outcome line.
    void ShowFailure(const RunOutcome& outcome);

private:
    void Print(const std::string& line);

    int index_;
    std::ostream& out_;
    std::ostream& err_;
    bool quiet_;
    ProgressBar* progress_;
    std::string device_line_;
    std::string status_line_;
};

}  // namespace vantrel::cli
