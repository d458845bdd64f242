#include "CVantrelApp.h"

#include <wx/init.h>

#include "CVantrelDlg.h"

// The common-control registration, shell manager and visual manager of the
// Windows original have no counterpart here: wx registers the controls it
// uses itself, and GTK draws them in the desktop's theme.
bool CVantrelApp::OnInit() {
    wxApp::OnInit();  // the framework's own start-up; its result does not stop the dialog
    // The framework's settings key; the tool stores nothing under it.
    SetVendorName("Local AppWizard-Generated Applications");

    CVantrelDlg dialog;
    SetTopWindow(&dialog);
    dialog.ShowModal();  // its result is not looked at, even when creation failed
    SetTopWindow(nullptr);
    return false;
}

wxIMPLEMENT_APP_NO_MAIN(CVantrelApp);

// wxEntry treats a false OnInit as a failed start and returns -1. Here it is
// the normal end, so the process ends with 0 once the dialog has closed, and
// with 1 only when the toolkit could not start (no display, for instance).
int main(int argc, char** argv) {
    if (!wxEntryStart(argc, argv)) return 1;
    wxTheApp->CallOnInit();
    wxEntryCleanup();
    return 0;
}
