#pragma once

// The main dialog: the firmware list, START and the three status lines. It is
// the StatusView through which a run reads the selection and shows its texts.

#include <string>
#include <vector>

#include <wx/dialog.h>
#include <wx/iconbndl.h>

#include "Catalogue.h"
#include "SettingsFile.h"
#include "StartWorkflow.h"

class wxChoice;

// Top-left corner of the icon centred in a minimised window's client area,
// rounding toward zero as signed integer division does.
wxPoint MinimisedIconOrigin(const wxSize& client, const wxSize& icon);

class CVantrelDlg : public wxDialog, public vantrel::StatusView {
public:
    // The shipped program runs with the servers of the settings file (the
    // compiled-in ones by default) and the rows of the user's catalogue;
    // tests hand in servers and rows of their own. Progress observers in the
    // options still see every report of a run, after the dialog has shown it.
    explicit CVantrelDlg(wxWindow* parent = nullptr,
                         const vantrel::RunOptions& runOptions = vantrel::RunOptions{},
                         vantrel::Catalogue catalogue = vantrel::Catalogue::BuiltIn());
    ~CVantrelDlg() override;

    // StatusView
    int GetSelectedIndex() override;
    void SetDlgItemText(int id, const std::wstring& text) override;
    void MessageBox(const std::wstring& text, const std::wstring& caption) override;
    // Kept until the run is over, then shown in one box (ShowNotices): a
    // notice is no reason to hold a run up.
    void ShowNotice(const std::wstring& text) override;

    // Chooses a local image file in place of a row, as the file chooser, a
    // drop onto the window and the program's argument do: the list shows
    // "Local: NAME", "Firmware From:" its folder, and START has the focus,
    // so that Enter flashes it. A relative path is taken from the current
    // folder now.
    void ChooseImageFile(const wxString& path);
    // The chosen local image, absolute; empty when none was chosen.
    const wxString& ImageFile() const { return m_imageFile; }

    // Tells the user why the settings file was not used; the servers are
    // then the built-in ones. Nothing when the file was taken or missing.
    void ShowSettingsProblem(const vantrel::SettingsFileOutcome& file);
    // The same for catalogue files that were not read: the list then has
    // the built-in rows and those of the files that were.
    void ShowCatalogueProblems(const std::vector<vantrel::CatalogueProblem>& problems);

    // The caption, which names the tool and its maker's site.
    static wxString Caption();
    // What F1 shows: the rows, where images go, the version, the README.
    static wxString HelpText();

protected:
    // Window managers here drag minimised windows with the window's own icon,
    // so there is no counterpart of the drag-icon query.
    void OnInitDialog(wxInitDialogEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnCbnSelchangeFirmware(wxCommandEvent& event);
    void OnBnClickedStart(wxCommandEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnHelp();

private:
    void CreateControls();
    bool IsReleaseRow(int selected) const;
    // List rows after the catalogue's: "Local: NAME" once a file is chosen,
    // then "Local image file…", always last.
    int LocalRow() const;
    int ChooserRow() const;
    void AskForImageFile();
    // After a START that found a HackRF in DFU mode instead: asks whether to
    // recover it, asks for the RAM firmware (a .dfu file) and runs the
    // recovery with the run's file or row.
    void OfferRecovery(const std::string& imageFile, const vantrel::RunOptions& options);
    // A progress text for the Status line, unless a close request waits.
    void ShowProgress(const std::wstring& text);
    // Lets the window repaint and answer the window manager while a run
    // lasts; user input waits for the run to end.
    void KeepAlive();
    void ShowNotices();

    wxIconBundle m_hAppIcon;
    vantrel::RunOptions m_runOptions;
    vantrel::Catalogue m_catalogue;
    wxString m_imageFile;
    int m_lastSelection = -1;  // to go back to when the file chooser is cancelled
    bool m_running = false;
    bool m_closeHeld = false;  // a close request came during the run
    std::vector<std::wstring> m_notices;  // the run's, shown once it is over

    wxDECLARE_EVENT_TABLE();
};
