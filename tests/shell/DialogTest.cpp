// The dialog on a real display: its rows and lines at start, the source line,
// the missing-selection message box, a whole START run against the simulated
// HackRF and a loopback maker server, its fixed frame, each control against
// the dialog template, and how it closes.

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "CVantrelDlg.h"
#include "FirmwareCatalogue.h"
#include "LoopbackServers.h"
#include "ShellTestSupport.h"
#include "TempDir.h"
#include "hackrf_sim.h"
#include "resource.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::wstring kMakerSite = L"maker.loopback";
const std::wstring kReleaseSite = L"release.loopback";

Bytes RandomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
    return bytes;
}

std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string Md5Hex(const Bytes& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

Bytes ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Lets GTK map and draw what was shown; nothing is asserted about time.
void LetToolkitCatchUp() {
    for (int round = 0; round < 20; ++round) {
        wxTheApp->ProcessPendingEvents();
        wxYield();
        wxMilliSleep(10);
    }
}

// What the message box was asked to show.
struct SeenMessageBox {
    bool shown = false;
    wxString message;
    wxString caption;
    wxWindow* parent = nullptr;
    long style = 0;
    long icon = 0;
};

class ExpectMessageBox : public wxExpectModalBase<wxMessageDialog, ExpectMessageBox> {
public:
    explicit ExpectMessageBox(SeenMessageBox* seen) : m_seen(seen) {}

protected:
    int OnInvoked(wxMessageDialog* box) const override {
        m_seen->shown = true;
        m_seen->message = box->GetMessage();
        m_seen->caption = box->GetCaption();
        m_seen->parent = box->GetParent();
        m_seen->style = box->GetMessageDialogStyle();
        m_seen->icon = box->GetEffectiveIcon();
        return wxID_OK;
    }

private:
    SeenMessageBox* m_seen;
};

class DialogTest : public testing::Test {
protected:
    void SetUp() override {
        if (!vantrel::test::ToolkitStarted())
            GTEST_SKIP() << "no display: the dialog needs one (script/test runs the tests in xvfb-run)";
        hackrf_sim::Reset();
        m_dir.Enter();
        m_options.servers.maker_server_base = m_maker.BaseUrl();
        // Never contacted in these cases; a loopback port nothing listens on.
        m_options.servers.release_server_base = "https://127.0.0.1:9";
        m_options.servers.maker_site_name = std::string(kMakerSite.begin(), kMakerSite.end());
        m_options.servers.release_site_name = std::string(kReleaseSite.begin(), kReleaseSite.end());
        m_options.servers.release_image_md5.clear();
    }

    void TearDown() override {
        if (m_dialog) {
            m_dialog->Destroy();
            LetToolkitCatchUp();
        }
        if (!vantrel::test::ToolkitStarted()) return;
        EXPECT_EQ(hackrf_sim::OpenHandles(), 0) << "a device handle stayed open";
        EXPECT_EQ(hackrf_sim::ClaimedInterfaces(), 0) << "an interface stayed claimed";
        EXPECT_EQ(hackrf_sim::LiveContexts(), 0) << "the library was not ended";
        EXPECT_EQ(hackrf_sim::InitCount(), hackrf_sim::ExitCount());
    }

    // The dialog as the program shows it, with the test's servers.
    CVantrelDlg& Dialog() {
        if (!m_dialog) {
            m_dialog = m_compiledServers ? new CVantrelDlg : new CVantrelDlg(nullptr, m_options);
            m_dialog->Show();  // runs OnInitDialog, as ShowModal does
            LetToolkitCatchUp();
        }
        return *m_dialog;
    }

    wxChoice& List() { return *static_cast<wxChoice*>(Dialog().FindWindow(IDC_COMBO_FIRMWARE)); }

    wxStaticText& Line(int id) { return *static_cast<wxStaticText*>(Dialog().FindWindow(id)); }

    std::wstring LineText(int id) { return Line(id).GetLabelText().ToStdWstring(); }

    std::vector<std::wstring> Lines() {
        return {LineText(IDC_STATIC_SOURCE), LineText(IDC_STATIC_DEVICE), LineText(IDC_STATIC_STATUS)};
    }

    // A user's choice of a row, or wxNOT_FOUND for none: the control
    // changes, then notifies.
    void Select(int row) {
        wxChoice& list = List();
        list.SetSelection(row);
        wxCommandEvent changed(wxEVT_CHOICE, IDC_COMBO_FIRMWARE);
        changed.SetEventObject(&list);
        changed.SetInt(row);
        if (row != wxNOT_FOUND) changed.SetString(list.GetString(static_cast<unsigned>(row)));
        list.GetEventHandler()->ProcessEvent(changed);
    }

    // A click on START; returns when the run has ended.
    void ClickStart() {
        auto* start = static_cast<wxButton*>(Dialog().FindWindow(IDC_BUTTON_START));
        wxCommandEvent clicked(wxEVT_BUTTON, IDC_BUTTON_START);
        clicked.SetEventObject(start);
        start->GetEventHandler()->ProcessEvent(clicked);
    }

    vantrel::test::TempDir m_dir;
    vantrel::test::HttpServer m_maker;
    vantrel::RunOptions m_options;
    CVantrelDlg* m_dialog = nullptr;
    bool m_compiledServers = false;  // the dialog as the shipped program makes it
};

TEST_F(DialogTest, StartsWithThreeRowsInCatalogueOrderNoneSelectedAndDotLines) {
    wxChoice& list = List();
    ASSERT_EQ(list.GetCount(), 3u);
    EXPECT_EQ(list.GetString(0), "havoc/master");
    EXPECT_EQ(list.GetString(1), "havoc/gpssim");
    EXPECT_EQ(list.GetString(2), "sharebrained/20190405");
    EXPECT_EQ(list.GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(Dialog().GetSelectedIndex(), -1);
    EXPECT_EQ(Lines(), (std::vector<std::wstring>{L"...", L"...", L"..."}));
}

TEST_F(DialogTest, SelectionShowsTheRowsSiteEachTimeItChanges) {
    const std::vector<std::pair<int, std::wstring>> steps = {
        {0, kMakerSite}, {2, kReleaseSite}, {1, kMakerSite}, {2, kReleaseSite}, {0, kMakerSite}};
    for (const auto& [row, site] : steps) {
        Select(row);
        EXPECT_EQ(Dialog().GetSelectedIndex(), row);
        EXPECT_EQ(LineText(IDC_STATIC_SOURCE), site) << "after choosing row " << row;
    }
    // Choosing touches only the source line, and nothing reaches a server.
    EXPECT_EQ(LineText(IDC_STATIC_DEVICE), L"...");
    EXPECT_EQ(LineText(IDC_STATIC_STATUS), L"...");
    EXPECT_EQ(m_maker.RequestCount(), 0u);
}

TEST_F(DialogTest, SelectionOfNoRowLeavesTheSourceLineAsItWas) {
    // After each site in turn: -1 is neither a maker row (as a signed
    // comparison would make it) nor the release row (the fallback of the
    // entry lookup).
    for (const auto& [row, site] : {std::pair{0, kMakerSite}, std::pair{2, kReleaseSite}}) {
        Select(row);
        Select(wxNOT_FOUND);
        EXPECT_EQ(Dialog().GetSelectedIndex(), -1);
        EXPECT_EQ(LineText(IDC_STATIC_SOURCE), site) << "after row " << row << ", then none";
    }
}

TEST_F(DialogTest, ShippedDialogNamesTheCompiledInSites) {
    m_compiledServers = true;
    const vantrel::ServerSettings& compiled = vantrel::CompiledServerSettings();
    Select(1);
    EXPECT_EQ(Line(IDC_STATIC_SOURCE).GetLabelText(), compiled.maker_site_name);
    Select(2);
    EXPECT_EQ(Line(IDC_STATIC_SOURCE).GetLabelText(), compiled.release_site_name);
    // The caption names the tool and the maker's site.
    EXPECT_TRUE(Dialog().GetTitle().Contains("Vantrel"));
    EXPECT_TRUE(Dialog().GetTitle().Contains(compiled.maker_site_name));
}

TEST_F(DialogTest, StartWithoutSelectionShowsOnlyTheMessageBox) {
    hackrf_sim::AddDevice();
    CVantrelDlg& dialog = Dialog();
    SeenMessageBox seen;
    wxTEST_DIALOG(ClickStart(), ExpectMessageBox(&seen));

    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.message, "Please Select Firmware!");
    EXPECT_EQ(seen.caption, "error");
    EXPECT_EQ(seen.parent, &dialog) << "the box must be owned by the dialog";
    EXPECT_EQ(seen.style & (wxOK | wxCANCEL | wxYES_NO | wxHELP), wxOK);
    EXPECT_EQ(seen.icon, wxICON_NONE);
    EXPECT_EQ(Lines(), (std::vector<std::wstring>{L"...", L"...", L"..."}));
    EXPECT_EQ(hackrf_sim::InitCount(), 0) << "the device must not be contacted";
    EXPECT_TRUE(hackrf_sim::Requests(0).empty());
    EXPECT_EQ(m_maker.RequestCount(), 0u);
}

TEST_F(DialogTest, LinesShowTextLiterallyWithoutMnemonics) {
    Dialog().SetDlgItemText(IDC_STATIC_STATUS, L"R&D && more");
    EXPECT_EQ(LineText(IDC_STATIC_STATUS), L"R&D && more");
    // wx's label form doubles '&' for "a literal ampersand".
    EXPECT_EQ(Line(IDC_STATIC_STATUS).GetLabel(), "R&&D &&&& more");
}

TEST_F(DialogTest, StartOnGpssimFlashesCatalogueRowOneEndToEnd) {
    const auto& row0 = vantrel::FirmwareCatalogue::Entry(0);
    const auto& row1 = vantrel::FirmwareCatalogue::Entry(1);
    // Row 0 is served too, with another image: fetching the wrong row would
    // leave that image on the device.
    const Bytes image = RandomBytes(70000, 1);
    const Bytes other = RandomBytes(50000, 2);
    m_maker.Serve(row1.digest_path, Md5Hex(image), 200, "text/plain");
    m_maker.Serve(row1.download_path, AsText(image));
    m_maker.Serve(row0.digest_path, Md5Hex(other), 200, "text/plain");
    m_maker.Serve(row0.download_path, AsText(other));
    hackrf_sim::AddDevice();

    Select(1);
    ClickStart();

    EXPECT_EQ(Lines(), (std::vector<std::wstring>{kMakerSite, L"ok.", L"All Done."}));
    Bytes expected(hackrf_sim::kFlashSize, 0xFF);
    std::copy(image.begin(), image.end(), expected.begin());
    EXPECT_TRUE(hackrf_sim::Flash(0) == expected) << "the device does not hold row 1's image";
    EXPECT_EQ(ReadFile(m_dir.File(std::string(row1.image_file + 1))), image);
    EXPECT_FALSE(m_maker.WasRequested(row0.digest_path));
    EXPECT_FALSE(m_maker.WasRequested(row0.download_path));
    EXPECT_TRUE(m_maker.WasRequested(row1.download_path));

    // For a reviewer: the real window after the run. Raised first, because
    // other test processes may show their dialogs on the same display.
    CVantrelDlg& dialog = Dialog();
    dialog.Raise();
    dialog.Refresh();
    LetToolkitCatchUp();
    const wxSize size = dialog.GetClientSize();
    wxBitmap shot(size);
    {
        wxClientDC screen(&dialog);
        wxMemoryDC memory(shot);
        memory.Blit(0, 0, size.x, size.y, &screen, 0, 0);
    }
    EXPECT_TRUE(shot.ConvertToImage().SaveFile(VANTREL_SCREENSHOT_PATH, wxBITMAP_TYPE_PNG))
        << VANTREL_SCREENSHOT_PATH;
}

TEST_F(DialogTest, HasAFixedSizeWithoutMaximiseButCanBeMinimised) {
    CVantrelDlg& dialog = Dialog();
    const long style = dialog.GetWindowStyleFlag();
    EXPECT_FALSE(style & wxRESIZE_BORDER);
    EXPECT_FALSE(style & wxMAXIMIZE_BOX);
    EXPECT_TRUE(style & wxMINIMIZE_BOX);
    EXPECT_TRUE(style & wxCLOSE_BOX);
    EXPECT_TRUE(style & wxCAPTION);
    EXPECT_EQ(dialog.GetMinSize(), dialog.GetSize());
    EXPECT_EQ(dialog.GetMaxSize(), dialog.GetSize());
    EXPECT_EQ(dialog.GetClientSize(), dialog.ConvertDialogToPixels(wxSize(295, 103)));
}

TEST_F(DialogTest, ControlsStayInsideTheDialogWithoutOverlapping) {
    CVantrelDlg& dialog = Dialog();
    const wxRect client(dialog.GetClientSize());
    std::vector<wxWindow*> controls;
    for (wxWindow* child : dialog.GetChildren()) controls.push_back(child);
    ASSERT_EQ(controls.size(), 9u);
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const wxRect rect = controls[i]->GetRect();
        EXPECT_TRUE(client.Contains(rect)) << "control " << i << " leaves the dialog";
        for (std::size_t j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(rect.Intersects(controls[j]->GetRect()))
                << "controls " << i << " and " << j << " overlap";
    }
    // Each fixed caption shows its whole text.
    for (wxWindow* child : controls) {
        auto* text = dynamic_cast<wxStaticText*>(child);
        if (!text || text->GetId() >= 0) continue;
        EXPECT_GE(text->GetSize().x, text->GetTextExtent(text->GetLabelText()).x)
            << text->GetLabelText();
    }
}

// The dialog template: each control's text and rectangle in dialog units,
// in template order (also the z and tab order). A control with its own id is
// found by it, a fixed caption by its text.
struct TemplateRow {
    const char* name;
    int id;
    const char* text;
    wxRect units;
};

void PrintTo(const TemplateRow& row, std::ostream* out) { *out << row.name; }

const TemplateRow kTemplate[] = {
    {"DeviceCaption", IDC_STATIC, "HackRF One Status:", {7, 7, 66, 8}},
    {"ListCaption", IDC_STATIC, "Select Firmware:", {17, 26, 54, 8}},
    {"List", IDC_COMBO_FIRMWARE, "", {77, 22, 115, 30}},
    {"SourceCaption", IDC_STATIC, "Firmware From:", {20, 46, 51, 8}},
    {"SourceLine", IDC_STATIC_SOURCE, "...", {76, 45, 212, 8}},
    {"Start", IDC_BUTTON_START, "START", {125, 82, 50, 14}},
    {"DeviceLine", IDC_STATIC_DEVICE, "...", {77, 7, 211, 8}},
    {"StatusCaption", IDC_STATIC, "Status:", {46, 62, 24, 8}},
    {"StatusLine", IDC_STATIC_STATUS, "...", {76, 61, 211, 8}},
};

// A control's text as shown, '&' taken literally.
wxString TextOf(wxWindow* window) {
    auto* control = dynamic_cast<wxControl*>(window);
    return control ? control->GetLabelText() : window->GetLabel();
}

class DialogTemplateTest : public DialogTest, public testing::WithParamInterface<TemplateRow> {};

TEST_P(DialogTemplateTest, ControlHasItsTextAndRectangle) {
    const TemplateRow& row = GetParam();
    CVantrelDlg& dialog = Dialog();
    const wxWindowList& children = dialog.GetChildren();
    wxWindow* control = nullptr;
    std::size_t position = 0;
    for (std::size_t i = 0; i < children.size(); ++i) {
        wxWindow* child = children[i];
        const bool match = row.id != IDC_STATIC
                               ? child->GetId() == row.id
                               : child->GetId() < 0 && TextOf(child) == row.text;
        if (match) {
            control = child;
            position = i;
        }
    }
    ASSERT_NE(control, nullptr) << "no control " << row.name;
    const auto templateOrder = std::find_if(std::begin(kTemplate), std::end(kTemplate),
                                            [&row](const TemplateRow& other) {
                                                return std::string(other.name) == row.name;
                                            }) - std::begin(kTemplate);
    EXPECT_EQ(position, static_cast<std::size_t>(templateOrder)) << "out of template order";
    EXPECT_EQ(TextOf(control), row.text);

    const wxPoint origin = dialog.ConvertDialogToPixels(row.units.GetPosition());
    const wxSize size = dialog.ConvertDialogToPixels(row.units.GetSize());
    const wxRect rect = control->GetRect();
    EXPECT_EQ(rect.GetPosition(), origin);
    if (row.id == IDC_COMBO_FIRMWARE) {
        // The template's height includes the dropped-down list; the closed
        // choice keeps the toolkit's own height.
        EXPECT_EQ(rect.width, size.x);
        EXPECT_EQ(rect.height, control->GetBestSize().y);
        EXPECT_LE(rect.height, size.y);
    } else if (row.id == IDC_STATIC) {
        // A caption is widened to its text where the template would clip it.
        EXPECT_EQ(rect.width, std::max(size.x, control->GetTextExtent(row.text).x));
        EXPECT_EQ(rect.height, size.y);
    } else {
        EXPECT_EQ(rect.GetSize(), size);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DialogTemplateTest, testing::ValuesIn(kTemplate),
    [](const testing::TestParamInfo<TemplateRow>& info) { return std::string(info.param.name); });

TEST_F(DialogTest, TabStopsAreTheListThenStart) {
    std::vector<int> stops;
    for (wxWindow* child : Dialog().GetChildren())
        if (child->CanAcceptFocus()) stops.push_back(child->GetId());
    EXPECT_EQ(stops, (std::vector<int>{IDC_COMBO_FIRMWARE, IDC_BUTTON_START}));
}

TEST_F(DialogTest, CarriesTheIconInEverySize) {
    const wxIconBundle icons = Dialog().GetIcons();
    ASSERT_EQ(icons.GetIconCount(), 5u);
    for (int size : {16, 24, 32, 48, 256}) {
        const wxIcon icon = icons.GetIconOfExactSize(size);
        EXPECT_TRUE(icon.IsOk()) << size;
    }
}

// Ways out of the modal dialog; each gives the Cancel command.
struct Closing {
    const char* name;
    void (*act)(CVantrelDlg&);
};

void PrintTo(const Closing& closing, std::ostream* out) { *out << closing.name; }

class DialogClosingTest : public DialogTest, public testing::WithParamInterface<Closing> {};

TEST_P(DialogClosingTest, EndsTheModalDialogWithCancel) {
    auto* dialog = new CVantrelDlg(nullptr, m_options);
    m_dialog = dialog;
    // Should the dialog stay open, end it anyway rather than hang the test.
    wxTimer guard;
    guard.Bind(wxEVT_TIMER, [dialog](wxTimerEvent&) { dialog->EndModal(wxID_ABORT); });
    guard.StartOnce(10000);
    dialog->CallAfter([dialog] { GetParam().act(*dialog); });
    EXPECT_EQ(dialog->ShowModal(), wxID_CANCEL) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DialogClosingTest,
    testing::Values(
        Closing{"EscapeKey",
                [](CVantrelDlg& dialog) {
                    // A toplevel sees every key first as a char hook event.
                    wxKeyEvent escape(wxEVT_CHAR_HOOK);
                    escape.m_keyCode = WXK_ESCAPE;
                    escape.SetEventObject(&dialog);
                    dialog.GetEventHandler()->ProcessEvent(escape);
                }},
        Closing{"CloseBox", [](CVantrelDlg& dialog) { dialog.Close(); }}),
    [](const testing::TestParamInfo<Closing>& info) { return std::string(info.param.name); });

}  // namespace
