#include "LineView.h"

#include "Text.h"

namespace vantrel::cli {

void LineView::SetDlgItemText(int id, const std::wstring& text) {
    if (id == IDC_STATIC_DEVICE) {
        device_ = text;
        Print("HackRF One Status: " + ToUtf8(text), text != L"Init." && text != L"ok.");
    } else if (id == IDC_STATIC_STATUS) {
        status_ = text;
        Print("Status: " + ToUtf8(text), text != L"All Done.");
    } else {
        Print(ToUtf8(text), false);
    }
}

void LineView::MessageBox(const std::wstring& text, const std::wstring&) {
    message_shown_ = true;
    Print(ToUtf8(text), true);
}

void LineView::Print(const std::string& line, bool failure) {
    if (progress_ != nullptr) progress_->Finish();
    if (!quiet_) {
        out_ << line << "\n";
        out_.flush();
    } else if (failure) {
        err_ << line << "\n";
    }
}

}  // namespace vantrel::cli
