#include "CVantrelDlg.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/dnd.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include "AppIcon.h"
#include "FirmwareCatalogue.h"
#include "FailureTexts.h"
#include "RecoverStart.h"
#include "ReleaseWorkflow.h"
#include "WorkingDirectory.h"
#include "RunProgress.h"
#include "Widen.h"
#include "resource.h"

static_assert(IDC_STATIC_SOURCE == vantrel::IDC_STATIC_SOURCE);
static_assert(IDC_STATIC_DEVICE == vantrel::IDC_STATIC_DEVICE);
static_assert(IDC_STATIC_STATUS == vantrel::IDC_STATIC_STATUS);

namespace {

// No busy cursor while it lives, the one before it after. Unlike
// wxBusyCursorSuspender, which wxMSW 3.2 declares but does not define, it
// works the same in every port.
class BusyCursorPause {
public:
    BusyCursorPause() {
        for (; wxIsBusy(); ++m_levels) wxEndBusyCursor();
    }
    ~BusyCursorPause() {
        for (; m_levels > 0; --m_levels) wxBeginBusyCursor();
    }
    BusyCursorPause(const BusyCursorPause&) = delete;
    BusyCursorPause& operator=(const BusyCursorPause&) = delete;

private:
    int m_levels = 0;
};

// A file name as the core's narrow file calls take it: the file-name
// encoding on Linux, the C runtime's code page on Windows.
std::string NarrowPath(const wxString& path) { return std::string(path.mb_str(wxConvFile)); }

// The dialog template, in dialog units.
const wxSize kDialogSize{295, 103};
// Everything from here rightwards lies right of the captions.
constexpr int kValueColumn = 76;

struct TemplateControl {
    enum Kind { Static, Choice, Button } kind;
    int id;
    const wchar_t* text;
    wxPoint position;
    wxSize size;
};

// Template order, which is also the tab order and the z order.
const TemplateControl kControls[] = {
    {TemplateControl::Static, IDC_STATIC, L"HackRF One Status:", {7, 7}, {66, 8}},
    {TemplateControl::Static, IDC_STATIC, L"Select Firmware:", {17, 26}, {54, 8}},
    // 30 high in the template includes the dropped-down list; the closed
    // choice takes the toolkit's own height.
    {TemplateControl::Choice, IDC_COMBO_FIRMWARE, L"", {77, 22}, {115, 30}},
    {TemplateControl::Static, IDC_STATIC, L"Firmware From:", {20, 46}, {51, 8}},
    {TemplateControl::Static, IDC_STATIC_SOURCE, L"...", {76, 45}, {212, 8}},
    {TemplateControl::Button, IDC_BUTTON_START, L"START", {125, 82}, {50, 14}},
    {TemplateControl::Static, IDC_STATIC_DEVICE, L"...", {77, 7}, {211, 8}},
    {TemplateControl::Static, IDC_STATIC, L"Status:", {46, 62}, {24, 8}},
    {TemplateControl::Static, IDC_STATIC_STATUS, L"...", {76, 61}, {211, 8}},
};

// Caption, system menu, minimise and close; no maximise box, no sizing border.
constexpr long kDialogStyle = wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX;

// The README beside an installed program, else the one of the source tree
// this program was built from, else where an install would put it.
wxString ReadmeLocation() {
    wxFileName installed(VANTREL_DOC_DIR, "README.md");
    if (installed.IsRelative()) {
        // Relative to the prefix, which is the folder above bin/.
        const wxFileName program(wxStandardPaths::Get().GetExecutablePath());
        installed.MakeAbsolute(program.GetPath() + "/..");
        installed.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    }
    if (installed.FileExists()) return installed.GetFullPath();
    if (wxFileName::FileExists(VANTREL_SOURCE_README)) return VANTREL_SOURCE_README;
    return installed.GetFullPath();
}

const wchar_t* const kChooserLabel = L"Local image file\u2026";
// The Status line while a close request waits for the run's end.
const std::wstring kClosingText = L"Closing when the run ends\u2026";

// A file dropped onto the window is chosen as the image, as if picked in
// the file chooser; only the first of several counts.
class ImageFileDrop : public wxFileDropTarget {
public:
    explicit ImageFileDrop(CVantrelDlg* dialog) : m_dialog(dialog) {}
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& files) override {
        if (files.empty() || !m_dialog->IsEnabled()) return false;
        m_dialog->ChooseImageFile(files[0]);
        return true;
    }

private:
    CVantrelDlg* m_dialog;
};

}  // namespace

wxPoint MinimisedIconOrigin(const wxSize& client, const wxSize& icon) {
    return {(client.x - icon.x + 1) / 2, (client.y - icon.y + 1) / 2};
}

wxBEGIN_EVENT_TABLE(CVantrelDlg, wxDialog)
    EVT_INIT_DIALOG(CVantrelDlg::OnInitDialog)
    EVT_PAINT(CVantrelDlg::OnPaint)
    EVT_CHOICE(IDC_COMBO_FIRMWARE, CVantrelDlg::OnCbnSelchangeFirmware)
    EVT_BUTTON(IDC_BUTTON_START, CVantrelDlg::OnBnClickedStart)
    EVT_CHAR_HOOK(CVantrelDlg::OnCharHook)
    EVT_CLOSE(CVantrelDlg::OnClose)
wxEND_EVENT_TABLE()

CVantrelDlg::CVantrelDlg(wxWindow* parent, const vantrel::RunOptions& runOptions,
                         vantrel::Catalogue catalogue)
    : m_hAppIcon(LoadAppIconBundle()), m_runOptions(runOptions), m_catalogue(std::move(catalogue)) {
    // IDD_VANTREL_DIALOG; wx gives windows its own ids, so the number stays in resource.h.
    Create(parent, wxID_ANY, Caption(), wxDefaultPosition, wxDefaultSize, kDialogStyle);
    CreateControls();
    auto* list = static_cast<wxChoice*>(FindWindow(IDC_COMBO_FIRMWARE));
    // Catalogue order: row i of the list is catalogue row i.
    for (const vantrel::CatalogueRow& row : m_catalogue.Rows())
        list->Insert(wxString::FromUTF8(row.label), static_cast<unsigned>(row.index));
    list->Append(kChooserLabel);
    SetDropTarget(new ImageFileDrop(this));
}

CVantrelDlg::~CVantrelDlg() = default;

wxString CVantrelDlg::Caption() {
    return wxString::Format(L"Vantrel PortaPack Flasher - %s",
                            vantrel::CompiledServerSettings().maker_site_name);
}

wxString CVantrelDlg::HelpText() {
    const auto folder = vantrel::WorkingDirectory();
    wxString text;
    text << L"Vantrel writes a PortaPack firmware image onto a HackRF One.\n\n"
         << L"Choose one of the images, then press START:\n"
         << L"  havoc/master: Havoc, the current build\n"
         << L"  havoc/gpssim: Havoc with the GPS simulator\n"
         << L"  sharebrained/20190405: the original PortaPack firmware, release of 5 April 2019\n"
         << L"  Mayhem (stable), Mayhem (nightly): the Mayhem firmware\u2019s latest release and "
         << L"its newest nightly build, for the HackRF One of every revision and the HackRF Pro; "
         << L"\u201cStatus:\u201d names the version flashed\n"
         << L"or an image file of your own: \u201cLocal image file\u2026\u201d, a file dropped "
         << L"onto this window, or one named when starting vantrel.\n"
         << L"A HackRF held in DFU mode is found by START too: answer Yes to bring it back with "
         << L"that image. A Mayhem row brings the RAM firmware that this takes; for the others, "
         << L"choose HackRF\u2019s hackrf_one_usb.dfu.\n\n"
         << L"The line beside \u201cHackRF One Status:\u201d tells whether a HackRF was found, "
         << L"the one beside \u201cFirmware From:\u201d where the image comes from, and the one "
         << L"beside \u201cStatus:\u201d how the run goes and how it ended.\n\n"
         << L"Images are kept in this folder:\n  "
         << (folder ? wxString::FromUTF8(folder->c_str()) : wxString(L"(the current folder)"))
         << L"\n\nVersion " << VANTREL_VERSION << L". More in the README:\n  " << ReadmeLocation();
    return text;
}

void CVantrelDlg::CreateControls() {
    std::vector<wxWindow*> made;
    for (const TemplateControl& control : kControls) {
        const wxPoint position = ConvertDialogToPixels(control.position);
        const wxSize size = ConvertDialogToPixels(control.size);
        switch (control.kind) {
            case TemplateControl::Static: {
                // Fixed size like the template's statics: a long text is cut
                // off at the right, it never moves its neighbours.
                auto* text = new wxStaticText(this, control.id, wxEmptyString, position, size,
                                              wxALIGN_LEFT | wxST_NO_AUTORESIZE);
                text->SetLabelText(control.text);
                made.push_back(text);
                break;
            }
            case TemplateControl::Choice:
                // Unsorted: rows go in at explicit positions so that list row
                // i is catalogue row i.
                made.push_back(
                    new wxChoice(this, control.id, position, wxSize(size.x, wxDefaultCoord)));
                break;
            case TemplateControl::Button:
                // A plain push button, not the default button.
                made.push_back(new wxButton(this, control.id, control.text, position, size));
                break;
        }
    }

    // The four captions were laid out for MS Shell Dlg 8 pt. Where the
    // platform's font needs more room, a caption is widened to its text and
    // everything right of the captions moves over by the largest widening,
    // so that each caption keeps its distance to its value; the dialog grows
    // by as much. START, centred below, moves by half.
    int widening = 0;
    for (std::size_t i = 0; i < made.size(); ++i) {
        if (kControls[i].id != IDC_STATIC) continue;
        const int needed = made[i]->GetBestSize().x;
        const int room = ConvertDialogToPixels(kControls[i].size).x;
        widening = std::max(widening, needed - room);
        if (needed > room) made[i]->SetSize(wxSize(needed, made[i]->GetSize().y));
    }
    for (std::size_t i = 0; i < made.size() && widening > 0; ++i) {
        if (kControls[i].position.x < kValueColumn) continue;
        const int shift =
            kControls[i].id == IDC_BUTTON_START ? widening / 2 : widening;
        made[i]->Move(made[i]->GetPosition() + wxPoint(shift, 0));
    }

    SetClientSize(ConvertDialogToPixels(kDialogSize) + wxSize(widening, 0));
    const wxSize fixed = GetSize();
    SetSizeHints(fixed, fixed);
}

void CVantrelDlg::OnInitDialog(wxInitDialogEvent& event) {
    wxDialog::OnInitDialog(event);
    // One bundle serves both the big and the small icon.
    SetIcons(m_hAppIcon);
    SetTitle(Caption());
    // With an image already chosen (the program's argument) START is ready.
    if (m_imageFile.empty()) FindWindow(IDC_COMBO_FIRMWARE)->SetFocus();
    else FindWindow(IDC_BUTTON_START)->SetFocus();
}

void CVantrelDlg::OnPaint(wxPaintEvent& event) {
    if (!IsIconized()) {
        event.Skip();
        return;
    }
    // Window managers here draw minimised windows themselves; this keeps the
    // dialog's own rule for the rare one that asks the client.
    wxPaintDC dc(this);
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    wxSize iconSize(wxSystemSettings::GetMetric(wxSYS_ICON_X, this),
                    wxSystemSettings::GetMetric(wxSYS_ICON_Y, this));
    if (iconSize.x <= 0 || iconSize.y <= 0) iconSize = wxSize(32, 32);
    dc.DrawIcon(m_hAppIcon.GetIcon(iconSize, wxIconBundle::FALLBACK_NEAREST_LARGER),
                MinimisedIconOrigin(GetClientSize(), iconSize));
}

void CVantrelDlg::OnCbnSelchangeFirmware(wxCommandEvent&) {
    const int selected = GetSelectedIndex();
    if (selected >= 0 && selected == ChooserRow()) {
        AskForImageFile();
        return;
    }
    if (selected >= 0 && selected == LocalRow()) {
        SetDlgItemText(IDC_STATIC_SOURCE, wxFileName(m_imageFile).GetPath().ToStdWstring());
    } else if (IsReleaseRow(selected)) {
        SetDlgItemText(IDC_STATIC_SOURCE,
                       vantrel::Widen(vantrel::ReleaseSiteName(*m_catalogue.Row(selected), m_runOptions.servers)));
    } else if (const auto label =
                   vantrel::FirmwareCatalogue::SourceLabel(selected, m_runOptions.servers)) {
        SetDlgItemText(IDC_STATIC_SOURCE, *label);
    }
    m_lastSelection = selected;
}

bool CVantrelDlg::IsReleaseRow(int selected) const {
    const vantrel::CatalogueRow* row = m_catalogue.Row(selected);
    return row != nullptr && row->IsRelease();
}

int CVantrelDlg::LocalRow() const {
    return m_imageFile.empty() ? -1 : static_cast<int>(m_catalogue.Rows().size());
}

int CVantrelDlg::ChooserRow() const {
    return static_cast<int>(static_cast<wxChoice*>(FindWindow(IDC_COMBO_FIRMWARE))->GetCount()) - 1;
}

void CVantrelDlg::AskForImageFile() {
    const wxString folder = m_imageFile.empty() ? wxString() : wxFileName(m_imageFile).GetPath();
    wxFileDialog chooser(this, L"Local image file", folder, wxEmptyString,
                         L"Firmware images (*.bin)|*.bin|All files|*",
                         wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (chooser.ShowModal() == wxID_OK) {
        ChooseImageFile(chooser.GetPath());
        return;
    }
    // Cancelled: the list shows what was chosen before.
    static_cast<wxChoice*>(FindWindow(IDC_COMBO_FIRMWARE))->SetSelection(m_lastSelection);
}

void CVantrelDlg::ChooseImageFile(const wxString& path) {
    if (m_running) return;  // the run has its file; a drop meanwhile changes nothing
    wxFileName file(path);
    file.MakeAbsolute();
    file.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    auto* list = static_cast<wxChoice*>(FindWindow(IDC_COMBO_FIRMWARE));
    const auto row = static_cast<unsigned>(m_catalogue.Rows().size());
    const wxString label = L"Local: " + file.GetFullName();
    if (m_imageFile.empty()) list->Insert(label, row);
    else list->SetString(row, label);
    m_imageFile = file.GetFullPath();
    list->SetSelection(static_cast<int>(row));
    m_lastSelection = static_cast<int>(row);
    SetDlgItemText(IDC_STATIC_SOURCE, file.GetPath().ToStdWstring());
    FindWindow(IDC_BUTTON_START)->SetFocus();
}

void CVantrelDlg::OnBnClickedStart(wxCommandEvent&) {
    // The run happens here, on the dialog's thread, and returns when it is
    // over. Meanwhile the window keeps painting (the progress reports and the
    // view's texts let it catch up), user input waits, and a close request
    // is held until the run has returned: a flash is never cut off.
    RunProgress progress(
        {[this](const std::wstring& text) { ShowProgress(text); }, [this] { KeepAlive(); }},
        m_runOptions.flash.progress);
    RunProgress downloads(
        {[this](const std::wstring& text) { ShowProgress(text); }, [this] { KeepAlive(); }},
        m_runOptions.download_progress);
    vantrel::RunOptions options = m_runOptions;
    options.flash.progress = &progress;
    options.download_progress = &downloads;
    options.catalogue = &m_catalogue;

    // A copy: nothing may change the file under the run.
    const std::string imageFile =
        GetSelectedIndex() >= 0 && GetSelectedIndex() == LocalRow() ? NarrowPath(m_imageFile) : "";
    m_running = true;
    bool dfuModeInstead = false;
    // The Status line keeps its short text; the box says why and what next.
    vantrel::FailureMessage failure;
    {
        wxBusyCursor busy;
        int probeResult = 0;
        if (!imageFile.empty()) {
            probeResult = vantrel::RunStartWithFile(*this, imageFile, options).probe_result;
        } else {
            const vantrel::RunOutcome outcome = vantrel::RunStart(*this, options);
            probeResult = outcome.probe_result;
            if (outcome.stage == vantrel::RunStage::FetchFailed)
                failure = vantrel::FetchFailureMessage(outcome.fetch, outcome.index, options.servers);
        }
        dfuModeInstead = vantrel::DfuModeDeviceInstead(probeResult);
        // A HackRF in DFU mode gets the offer to recover it instead.
        if (probeResult != 0 && !dfuModeInstead)
            failure = vantrel::ProbeFailureMessage(probeResult, options.flash.serial);
    }
    // A user who asked to close is not held up by a box.
    if (!failure.Empty() && !m_closeHeld) MessageBox(failure.text, failure.caption);
    if (dfuModeInstead) OfferRecovery(imageFile, options);
    m_running = false;
    KeepAlive();  // the busy cursor goes, the last texts are painted
    ShowNotices();
    if (m_closeHeld) {
        m_closeHeld = false;
        Close();
    }
}

void CVantrelDlg::ShowProgress(const std::wstring& text) {
    // Once a close is held, the Status line says so instead; the outcome
    // still replaces it when the run ends.
    if (!m_closeHeld) SetDlgItemText(IDC_STATIC_STATUS, text);
}

void CVantrelDlg::OfferRecovery(const std::string& imageFile, const vantrel::RunOptions& options) {
    wxMessageDialog question(this, L"A HackRF in DFU mode is attached. Recover it with this firmware?",
                             L"HackRF in DFU mode", wxYES_NO | wxYES_DEFAULT | wxICON_QUESTION);
    if (question.ShowModal() != wxID_YES) return;
    vantrel::RecoverRequest request;
    // A release row's zip holds the RAM firmware (the HackRF One's); for
    // rows 0-2 and a local file it is HackRF's own release file, asked for.
    if (!imageFile.empty() || !IsReleaseRow(GetSelectedIndex())) {
        const wxString folder = imageFile.empty() ? wxString() : wxFileName(m_imageFile).GetPath();
        wxFileDialog chooser(this, L"HackRF firmware for the DFU load (hackrf_one_usb.dfu)", folder,
                             wxEmptyString, L"DFU files (*.dfu)|*.dfu|All files|*",
                             wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        if (chooser.ShowModal() != wxID_OK) return;
        request.dfu_image = NarrowPath(chooser.GetPath());
    }

    request.row = imageFile.empty() ? GetSelectedIndex() : -1;
    request.image = imageFile;
    request.run = options;
    wxBusyCursor busy;
    vantrel::RunRecoverStart(*this, request);
}

void CVantrelDlg::KeepAlive() {
    // Only UI events: paints, window-manager requests (the close box comes
    // as one and is held by OnClose). Clicks and keys stay queued for later.
    // The modal loop is the active one; a loop is made only for a dialog
    // that runs without one (as in the tests).
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive(); loop != nullptr && loop->IsYielding())
        return;
    wxEventLoopGuarantor loop;
    wxEventLoopBase::GetActive()->YieldFor(wxEVT_CATEGORY_UI);
}

void CVantrelDlg::OnCharHook(wxKeyEvent& event) {
    // Escape gives the Cancel command, like the close box: it ends the dialog.
    // wxDialog only maps Escape to a Cancel button, and this dialog has none.
    if (event.GetKeyCode() == WXK_ESCAPE && event.GetModifiers() == wxMOD_NONE) {
        Close();
        return;
    }
    if (event.GetKeyCode() == WXK_F1 && event.GetModifiers() == wxMOD_NONE) {
        OnHelp();
        return;
    }
    event.Skip();
}

void CVantrelDlg::OnClose(wxCloseEvent& event) {
    if (m_running) {
        // Ended mid-run the device would be left half flashed; close once
        // the run has returned instead.
        m_closeHeld = true;
        SetDlgItemText(IDC_STATIC_STATUS, kClosingText);
        if (event.CanVeto()) event.Veto();
        return;
    }
    event.Skip();  // the dialog's own handling: Cancel, which ends it
}

void CVantrelDlg::ShowSettingsProblem(const vantrel::SettingsFileOutcome& file) {
    if (!file.Refused()) return;
    wxString text;
    text << L"The settings file\n  " << wxString::FromUTF8(file.path) << L"\nwas not used: "
         << wxString::FromUTF8(file.problem) << L".\n\n"
         << L"Vantrel uses its built-in servers until the file is mended or removed.";
    wxMessageDialog box(this, text, L"Settings file", wxOK | wxICON_WARNING);
    box.ShowModal();
}

void CVantrelDlg::ShowCatalogueProblems(const std::vector<vantrel::CatalogueProblem>& problems) {
    if (problems.empty()) return;
    wxString text = L"Catalogue rows were not read:\n";
    for (const vantrel::CatalogueProblem& problem : problems)
        text << L"\n  " << wxString::FromUTF8(problem.Describe());
    text << L"\n\nThe list has the built-in rows and those of the files that could be read.";
    wxMessageDialog box(this, text, L"Catalogue file", wxOK | wxICON_WARNING);
    box.ShowModal();
}

void CVantrelDlg::OnHelp() {
    wxMessageDialog box(this, HelpText(), L"About Vantrel", wxOK | wxICON_INFORMATION);
    box.ShowModal();
}

int CVantrelDlg::GetSelectedIndex() {
    // wxNOT_FOUND is -1, the value for "no selection".
    return static_cast<wxChoice*>(FindWindow(IDC_COMBO_FIRMWARE))->GetSelection();
}

void CVantrelDlg::SetDlgItemText(int id, const std::wstring& text) {
    auto* line = dynamic_cast<wxStaticText*>(FindWindow(id));
    if (line == nullptr) return;
    line->SetLabelText(text);  // literally: an '&' is shown, not taken as a mnemonic
    if (m_running) {
        // Painted as it is written, so that even a text replaced a moment
        // later ("Init.") is seen.
        line->Update();
        KeepAlive();
    }
}

void CVantrelDlg::ShowNotice(const std::wstring& text) {
    if (!text.empty()) m_notices.push_back(text);
}

void CVantrelDlg::ShowNotices() {
    if (m_notices.empty()) return;
    wxString text;
    for (const std::wstring& notice : m_notices) {
        if (!text.empty()) text << L"\n\n";
        // The workflow's words start in lower case, to follow a colon.
        text << wxString(notice).Left(1).Upper() << wxString(notice).Mid(1) << L".";
    }
    m_notices.clear();
    wxMessageDialog box(this, text, L"Releases API", wxOK | wxICON_INFORMATION);
    box.ShowModal();
}

void CVantrelDlg::MessageBox(const std::wstring& text, const std::wstring& caption) {
    BusyCursorPause ready;  // the box waits for the user, not the other way round
    wxMessageDialog box(this, text, caption, wxOK | wxICON_NONE);
    box.ShowModal();
}
