#include "CVantrelApp.h"

#include <utility>
#include <vector>

#include <wx/init.h>

#include <cstdio>
#include <string>

#include "CVantrelDlg.h"
#include "ProgramArguments.h"
#include "SettingsFile.h"

// The common-control registration, shell manager and visual manager of the
// Windows original have no counterpart here: wx registers the controls it
// uses itself, and GTK draws them in the desktop's theme.
bool CVantrelApp::OnInit() {
    wxApp::OnInit();  // the framework's own start-up; main() hands it no arguments to parse
    // The framework's settings key; the tool stores nothing under it.
    SetVendorName("Local AppWizard-Generated Applications");
    SetAppName("vantrel");
    // wx makes this the class of each window it creates (WM_CLASS); being
    // the desktop entry's id, it ties the dialog to its entry and icon.
    SetAppDisplayName(VANTREL_DESKTOP_ID);

    // The servers of the user's settings file, else the compiled-in ones; a
    // refused file is explained once the dialog is up.
    const vantrel::SettingsFileOutcome settings = vantrel::ReadUserSettings();
    vantrel::RunOptions options;
    options.servers = settings.settings.servers;
    // The built-in rows and the user's catalogue file; a file with problems
    // adds none of its rows, and is explained once the dialog is up too.
    vantrel::Catalogue catalogue = vantrel::Catalogue::LoadDefault();
    const std::vector<vantrel::CatalogueProblem> problems = catalogue.Problems();
    CVantrelDlg dialog(nullptr, options, std::move(catalogue));
    if (!m_strImageFile.empty()) dialog.ChooseImageFile(m_strImageFile);
    if (settings.Refused()) dialog.CallAfter([&dialog, settings] { dialog.ShowSettingsProblem(settings); });
    if (!problems.empty()) dialog.CallAfter([&dialog, problems] { dialog.ShowCatalogueProblems(problems); });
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
    argv = vantrel::Utf8Arguments(argc, argv);
    // The one thing read from the command line is an image file: the first
    // word that is not an option (`vantrel FILE`, the desktop entry's %f).
    // Everything else is left alone; the toolkit gets only a program name,
    // so that neither wx's parser (help, errors for unknown options) nor
    // GTK's own options act on whatever the user typed. The name is the
    // desktop entry's id: GTK makes it the window's WM_CLASS instance and,
    // on Wayland, its application id.
    // --help and --version are answered on the terminal, and no window opens.
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--help" || word == "-h") {
            std::fputs("Usage: vantrel [FILE]\n"
                       "Puts PortaPack firmware onto a HackRF One or HackRF Pro, in a dialog.\n"
                       "FILE, when given, is a local image file for START to flash.\n"
                       "`vantrel-cli --help` describes the same jobs from a terminal.\n",
                       stdout);
            return 0;
        }
        if (word == "--version") {
            std::fputs("vantrel " VANTREL_VERSION "\n", stdout);
            return 0;
        }
    }
    const char* imageFile = nullptr;
    for (int i = 1; i < argc && imageFile == nullptr; ++i)
        if (argv[i][0] != '-' && argv[i][0] != '\0') imageFile = argv[i];
    char programName[] = VANTREL_DESKTOP_ID;
    char* toolkitArgv[] = {programName, nullptr};
    int toolkitArgc = 1;
    if (!wxEntryStart(toolkitArgc, toolkitArgv)) return 1;
    // UTF-8 on Windows, and a name in most Linux locales; other bytes are
    // taken as the file system's own encoding.
    if (imageFile != nullptr) {
        wxString path = wxString::FromUTF8(imageFile);
        if (path.empty()) path = wxString(imageFile, *wxConvFileName);
        wxGetApp().m_strImageFile = path;
    }
    wxTheApp->CallOnInit();
    wxEntryCleanup();
    return 0;
}
