#include "LineView.h"

#include "Messages.h"
#include "Text.h"

namespace vantrel::cli {

void LineView::SetDlgItemText(int id, const std::wstring& text) {
    if (id == IDC_STATIC_DEVICE) {
        device_line_ = "HackRF One Status: " + ToUtf8(text);
        Print(device_line_);
    } else if (id == IDC_STATIC_STATUS) {
        status_line_ = "Status: " + ToUtf8(text);
        Print(status_line_);
    } else {
        Print(ToUtf8(text));
    }
}

void LineView::MessageBox(const std::wstring& text, const std::wstring&) {
    // A message box always reports a failure, which the command explains
    // on stderr as well: under --quiet that explanation is enough.
    if (quiet_) return;
    if (progress_ != nullptr) progress_->Finish();
    out_ << ToUtf8(text) << "\n";
    out_.flush();
}

void LineView::ShowNotice(const std::wstring& text) {
    if (progress_ != nullptr) progress_->Finish();
    if (quiet_) return;
    Error(err_) << ToUtf8(text) << ".\n";
}

void LineView::ShowFailure(const RunOutcome& outcome) {
    if (!quiet_ || outcome.Succeeded()) return;
    switch (outcome.stage) {
        case RunStage::NoSelection:
            return;
        case RunStage::ProbeFailed:
            err_ << device_line_ << "\n";
            return;
        case RunStage::FetchFailed:
        case RunStage::ImageRefused:
        case RunStage::Flashed:
            err_ << status_line_ << "\n";
            return;
    }
}

void LineView::Print(const std::string& line) {
    if (progress_ != nullptr) progress_->Finish();
    if (quiet_) return;
    out_ << line << "\n";
    out_.flush();
}

}  // namespace vantrel::cli
