#include "CVantrelDlg.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/stattext.h>

#include "AppIcon.h"
#include "FirmwareCatalogue.h"
#include "resource.h"

static_assert(IDC_STATIC_SOURCE == vantrel::IDC_STATIC_SOURCE);
static_assert(IDC_STATIC_DEVICE == vantrel::IDC_STATIC_DEVICE);
static_assert(IDC_STATIC_STATUS == vantrel::IDC_STATIC_STATUS);

namespace {

// The dialog template, in dialog units.
const wxSize kDialogSize{295, 103};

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
wxEND_EVENT_TABLE()

CVantrelDlg::CVantrelDlg(wxWindow* parent, const vantrel::RunOptions& runOptions)
    : m_hAppIcon(LoadAppIconBundle()), m_runOptions(runOptions) {
    // IDD_VANTREL_DIALOG; wx gives windows its own ids, so the number stays in resource.h.
    Create(parent, wxID_ANY, Caption(), wxDefaultPosition, wxDefaultSize, kDialogStyle);
    CreateControls();
}

CVantrelDlg::~CVantrelDlg() = default;

wxString CVantrelDlg::Caption() {
    return wxString::Format(L"Vantrel PortaPack Flasher - %s",
                            vantrel::CompiledServerSettings().maker_site_name);
}

void CVantrelDlg::CreateControls() {
    for (const TemplateControl& control : kControls) {
        const wxPoint position = ConvertDialogToPixels(control.position);
        wxSize size = ConvertDialogToPixels(control.size);
        switch (control.kind) {
            case TemplateControl::Static: {
                // Fixed size like the template's statics: a long text is cut
                // off at the right, it never moves its neighbours.
                auto* text = new wxStaticText(this, control.id, wxEmptyString, position, size,
                                              wxALIGN_LEFT | wxST_NO_AUTORESIZE);
                text->SetLabelText(control.text);
                // The four captions were laid out for MS Shell Dlg 8 pt. Where
                // the platform's dialog font would clip one, that caption alone
                // is widened to its text and nothing else moves. With GTK's
                // default Sans 10 this is "Select Firmware:", one pixel short.
                if (control.id == IDC_STATIC) {
                    const int needed = text->GetTextExtent(control.text).x;
                    if (needed > size.x) text->SetSize(wxSize(needed, size.y));
                }
                break;
            }
            case TemplateControl::Choice:
                // Unsorted: rows go in at explicit positions so that list row
                // i is catalogue row i.
                new wxChoice(this, control.id, position, wxSize(size.x, wxDefaultCoord));
                break;
            case TemplateControl::Button:
                // A plain push button, not the default button.
                new wxButton(this, control.id, control.text, position, size);
                break;
        }
    }
    SetClientSize(ConvertDialogToPixels(kDialogSize));
    const wxSize fixed = GetSize();
    SetSizeHints(fixed, fixed);
}

void CVantrelDlg::OnInitDialog(wxInitDialogEvent& event) {
    wxDialog::OnInitDialog(event);
    // One bundle serves both the big and the small icon.
    SetIcons(m_hAppIcon);
    SetTitle(Caption());
    auto* list = static_cast<wxChoice*>(FindWindow(IDC_COMBO_FIRMWARE));
    if (list->IsEmpty()) {  // InitDialog runs on every Show; insert the rows once
        for (int row = 0; row < vantrel::FirmwareCatalogue::kRowCount; ++row)
            list->Insert(vantrel::FirmwareCatalogue::Entry(row).label, static_cast<unsigned>(row));
    }
    list->SetFocus();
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
    const auto label =
        vantrel::FirmwareCatalogue::SourceLabel(GetSelectedIndex(), m_runOptions.servers);
    if (label) SetDlgItemText(IDC_STATIC_SOURCE, *label);
}

void CVantrelDlg::OnBnClickedStart(wxCommandEvent&) {
    // The run happens here, on the dialog's thread, and returns when it is
    // over; the dialog takes no input meanwhile.
    vantrel::RunStart(*this, m_runOptions);
}

void CVantrelDlg::OnCharHook(wxKeyEvent& event) {
    // Escape gives the Cancel command, like the close box: it ends the dialog.
    // wxDialog only maps Escape to a Cancel button, and this dialog has none.
    if (event.GetKeyCode() == WXK_ESCAPE && event.GetModifiers() == wxMOD_NONE) {
        Close();
        return;
    }
    event.Skip();
}

int CVantrelDlg::GetSelectedIndex() {
    // wxNOT_FOUND is -1, the value for "no selection".
    return static_cast<wxChoice*>(FindWindow(IDC_COMBO_FIRMWARE))->GetSelection();
}

void CVantrelDlg::SetDlgItemText(int id, const std::wstring& text) {
    if (auto* line = dynamic_cast<wxStaticText*>(FindWindow(id)))
        line->SetLabelText(text);  // literally: an '&' is shown, not taken as a mnemonic
}

void CVantrelDlg::MessageBox(const std::wstring& text, const std::wstring& caption) {
    wxMessageDialog box(this, text, caption, wxOK | wxICON_NONE);
    box.ShowModal();
}
