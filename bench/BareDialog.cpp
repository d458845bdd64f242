// The peer of the dialog's cold start: a wxWidgets dialog with the same kinds
// of controls (a choice, a button, three text lines) and nothing behind them,
// so that the difference is what Vantrel itself adds to the toolkit's start.

#include <wx/wx.h>

namespace {

class BareApp : public wxApp {
public:
    bool OnInit() override {
        wxDialog dialog(nullptr, wxID_ANY, "Bare dialog");
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        const wxString rows[] = {"first", "second", "third"};
        sizer->Add(new wxChoice(&dialog, wxID_ANY, wxDefaultPosition, wxDefaultSize, 3, rows), 0, wxALL, 8);
        sizer->Add(new wxButton(&dialog, wxID_OK, "START"), 0, wxALL, 8);
        for (const char* text : {"Firmware From:", "HackRF One Status:", "Status:"})
            sizer->Add(new wxStaticText(&dialog, wxID_ANY, text), 0, wxALL, 8);
        dialog.SetSizerAndFit(sizer);
        dialog.ShowModal();
        return false;
    }
};

}  // namespace

wxIMPLEMENT_APP(BareApp);
