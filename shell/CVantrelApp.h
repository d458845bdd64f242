#pragma once

#include <wx/app.h>

// The application object: its start-up runs the one modal dialog and then
// reports false, so that no main loop follows and the process ends. Help
// (F1) is the dialog's own short box.
class CVantrelApp : public wxApp {
public:
    bool OnInit() override;

    // The image file the program was started with, chosen in the dialog.
    wxString m_strImageFile;
};

wxDECLARE_APP(CVantrelApp);
