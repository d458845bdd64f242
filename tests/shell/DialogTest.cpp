// The dialog on a real display: its rows and lines at start, the source line,
// the missing-selection message box, a whole START run against the simulated
// HackRF and a loopback maker server, its fixed frame, each control against
// the dialog template, and how it closes.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/font.h>
#include <wx/image.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/timer.h>

#include "CVantrelDlg.h"
#include "Catalogue.h"
#include "DialogFixture.h"
#include "FirmwareCatalogue.h"
#include "SettingsFile.h"
#include "ToolkitFont.h"
#include "hackrf_sim.h"
#include "resource.h"

namespace {

using namespace vantrel::test;

// The release rows' site with the fixture's API base, which is its host; the
// shipped dialog names github.com (ShippedDialogNamesTheCompiledInSites).
const std::wstring kApiSite = L"127.0.0.1";

TEST_F(DialogTest, StartsWithTheRowsInCatalogueOrderThenTheFileEntryNoneSelectedAndDotLines) {
    wxChoice& list = List();
    ASSERT_EQ(list.GetCount(), 6u);
    EXPECT_EQ(list.GetString(0), "havoc/master");
    EXPECT_EQ(list.GetString(1), "havoc/gpssim");
    EXPECT_EQ(list.GetString(2), "sharebrained/20190405");
    EXPECT_EQ(list.GetString(3), "Mayhem (stable)");
    EXPECT_EQ(list.GetString(4), "Mayhem (nightly)");
    EXPECT_EQ(list.GetString(5), L"Local image file\u2026");
    EXPECT_EQ(list.GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(Dialog().GetSelectedIndex(), -1);
    EXPECT_EQ(Lines(), (std::vector<std::wstring>{L"...", L"...", L"..."}));
}

TEST_F(DialogTest, SelectionShowsTheRowsSiteEachTimeItChanges) {
    const std::wstring mayhem = kApiSite + L"/portapack-mayhem/mayhem-firmware";
    const std::vector<std::pair<int, std::wstring>> steps = {
        {0, kMakerSite}, {2, kReleaseSite}, {3, mayhem}, {1, kMakerSite},
        {4, mayhem},     {2, kReleaseSite}, {0, kMakerSite}};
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

// Down in the closed list, through the key binding that GTK's combo box
// gives the key: the next row becomes the choice and notifies, as a click
// does. The release rows follow rows 0-2 with nothing in between. Found in
// the GTK that wx has loaded, so that the tests need no GTK headers.
TEST_F(DialogTest, KeyboardReachesEachRowInCatalogueOrder) {
    using SendKey = int (*)(void*, unsigned, unsigned);
    const auto sendKey = reinterpret_cast<SendKey>(dlsym(RTLD_DEFAULT, "gtk_bindings_activate"));
    ASSERT_NE(sendKey, nullptr);
    constexpr unsigned kKeyDown = 0xff54;  // GDK_KEY_Down
    const std::wstring mayhem = kApiSite + L"/portapack-mayhem/mayhem-firmware";
    const std::wstring sites[] = {kMakerSite, kMakerSite, kReleaseSite, mayhem, mayhem};
    wxChoice& list = List();
    list.SetFocus();
    Select(0);
    for (int row = 1; row < 5; ++row) {
        ASSERT_TRUE(sendKey(list.GetHandle(), kKeyDown, 0)) << "to row " << row;
        for (int round = 0; round < 50 && list.GetSelection() != row; ++round) LetToolkitCatchUp();
        EXPECT_EQ(Dialog().GetSelectedIndex(), row);
        EXPECT_EQ(LineText(IDC_STATIC_SOURCE), sites[row]) << "at row " << row;
    }
    EXPECT_EQ(m_maker.RequestCount(), 0u);
}

// A user's catalogue: its new row follows the built-in rows, a row that
// takes a release row's id takes its place, and the chooser stays last.
TEST_F(DialogTest, CatalogueFileRowsAreListedInCatalogueOrder) {
    const std::string path = m_dir.File("catalogue.json");
    std::ofstream(path) << R"json({"rows": [
        {"id": "myfork", "label": "My fork (stable)", "github": "someone/fork", "channel": "stable",
         "asset": "fork_*_FIRMWARE.zip", "image": {"hackrf-one": ["fork.bin"]}},
        {"id": "mayhem-nightly", "label": "Mayhem (mirror)", "github": "mirror/mayhem", "channel": "nightly",
         "asset": "mayhem_*_FIRMWARE.zip", "image": {"hackrf-one": ["firmware/firmware_hackrf.bin"]}}]})json";
    vantrel::Catalogue catalogue = vantrel::Catalogue::Load({{path, true}});
    ASSERT_TRUE(catalogue.Problems().empty()) << catalogue.Problems()[0].Describe();
    m_dialog = new CVantrelDlg(nullptr, m_options, std::move(catalogue));
    m_dialog->Show();
    LetToolkitCatchUp();

    std::vector<wxString> rows;
    for (unsigned i = 0; i < List().GetCount(); ++i) rows.push_back(List().GetString(i));
    EXPECT_EQ(rows, (std::vector<wxString>{"havoc/master", "havoc/gpssim", "sharebrained/20190405",
                                           "Mayhem (stable)", "Mayhem (mirror)", "My fork (stable)",
                                           L"Local image file\u2026"}));
    for (const auto& [row, site] : {std::pair{5, kApiSite + L"/someone/fork"},
                                    std::pair{4, kApiSite + L"/mirror/mayhem"}}) {
        Select(row);
        EXPECT_EQ(LineText(IDC_STATIC_SOURCE), site) << "row " << row;
    }
}

TEST_F(DialogTest, CatalogueProblemsAreExplainedInAWarningBox) {
    const std::string path = m_dir.File("catalogue.json");
    std::ofstream(path) << R"({"rows": [{"id": "myfork", "label": "Mine", "github": "someone/fork",
                                         "channel": "weekly", "asset": "a.zip", "image": {}}]})";
    const vantrel::Catalogue catalogue = vantrel::Catalogue::Load({{path, true}});
    ASSERT_FALSE(catalogue.Problems().empty());
    CVantrelDlg& dialog = Dialog();
    SeenMessageBox seen;
    wxTEST_DIALOG(dialog.ShowCatalogueProblems(catalogue.Problems()), ExpectMessageBox(&seen));
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.parent, &dialog);
    EXPECT_EQ(seen.icon, wxICON_WARNING);
    EXPECT_TRUE(seen.message.Contains(wxString::FromUTF8(catalogue.Problems()[0].Describe()))) << seen.message;
    EXPECT_TRUE(seen.message.Contains("\"channel\"")) << seen.message;
}

TEST_F(DialogTest, ShippedDialogNamesTheCompiledInSites) {
    m_compiledServers = true;
    const vantrel::ServerSettings& compiled = vantrel::CompiledServerSettings();
    Select(1);
    EXPECT_EQ(Line(IDC_STATIC_SOURCE).GetLabelText(), compiled.maker_site_name);
    Select(2);
    EXPECT_EQ(Line(IDC_STATIC_SOURCE).GetLabelText(), compiled.release_site_name);
    Select(4);
    EXPECT_EQ(Line(IDC_STATIC_SOURCE).GetLabelText(), "github.com/portapack-mayhem/mayhem-firmware");
    // The caption names the tool and the maker's site.
    EXPECT_TRUE(Dialog().GetTitle().Contains("Vantrel"));
    EXPECT_TRUE(Dialog().GetTitle().Contains(compiled.maker_site_name));
}

// A row's legacy image on a HackRF One r9: the Status line names the
// refusal, a message box explains it (the board, the image, what to pick
// instead), and nothing is erased.
TEST_F(DialogTest, StartRefusesALegacyImageOnTheR9AndExplainsWhy) {
    hackrf_sim::DeviceConfig r9;
    r9.board_id = 4;
    r9.board_rev = 0x84;
    r9.flash = RandomBytes(hackrf_sim::kFlashSize, 51);
    hackrf_sim::AddDevice(r9);
    ServeMakerRow(0, RandomBytes(4000, 52));
    CVantrelDlg& dialog = Dialog();
    Select(0);
    SeenMessageBox seen;
    wxTEST_DIALOG(ClickStart(), ExpectMessageBox(&seen));

    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.parent, &dialog);
    EXPECT_EQ(seen.caption, "Firmware refused");
    for (const char* part : {"havoc/master", "predates the HackRF One r9", "(HackRF One r9, id 4)",
                             "Use the mayhem-stable row instead", "Nothing was erased"})
        EXPECT_TRUE(seen.message.Contains(part)) << part << " missing from: " << seen.message;
    EXPECT_EQ(Lines(), (std::vector<std::wstring>{kMakerSite, L"ok.", L"Firmware too old for this board."}));
    EXPECT_TRUE(hackrf_sim::Flash(0) == r9.flash) << "the flash was touched";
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

TEST_F(DialogTest, RefusedSettingsFileIsExplainedInAWarningBox) {
    const std::string path = m_dir.File("settings.json");
    std::ofstream(path) << R"({"maker_server": "http://mirror.example", "release_server": 443})";
    const vantrel::SettingsFileOutcome file = vantrel::ReadSettingsFile(path);
    ASSERT_TRUE(file.Refused());
    CVantrelDlg& dialog = Dialog();
    SeenMessageBox seen;
    wxTEST_DIALOG(dialog.ShowSettingsProblem(file), ExpectMessageBox(&seen));

    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.parent, &dialog);
    EXPECT_EQ(seen.icon, wxICON_WARNING);
    EXPECT_TRUE(seen.message.Contains(wxString::FromUTF8(path))) << seen.message;
    EXPECT_TRUE(seen.message.Contains("\"release_server\" must be a string (a URL), not number"))
        << seen.message;
    EXPECT_TRUE(seen.message.Contains("built-in servers")) << seen.message;
    // The refused file changed nothing: the settings are the defaults.
    EXPECT_EQ(file.settings.servers.maker_server_base,
              vantrel::CompiledServerSettings().maker_server_base);
}

TEST_F(DialogTest, TakenOrMissingSettingsFileShowsNoBox) {
    const std::string path = m_dir.File("settings.json");
    CVantrelDlg& dialog = Dialog();
    for (const char* content : {static_cast<const char*>(nullptr), R"({"maker_server": "http://mirror.example"})"}) {
        if (content != nullptr) std::ofstream(path) << content;
        SeenMessageBox seen;
        wxTEST_DIALOG(dialog.ShowSettingsProblem(vantrel::ReadSettingsFile(path)),
                      ExpectMessageBox(&seen).Optional());
        EXPECT_FALSE(seen.shown) << (content ? content : "no file") << ": " << seen.message;
    }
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

    // For a reviewer: the real window after the run.
    CVantrelDlg& dialog = Dialog();
    dialog.Raise();
    dialog.Refresh();
    LetToolkitCatchUp();
    EXPECT_TRUE(Screenshot(dialog).ConvertToImage().SaveFile(VANTREL_SCREENSHOT_PATH,
                                                            wxBITMAP_TYPE_PNG))
        << VANTREL_SCREENSHOT_PATH;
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

// The control of a template row, and its place among the dialog's children.
std::pair<wxWindow*, std::size_t> FindControl(wxWindow& dialog, const TemplateRow& row) {
    const wxWindowList& children = dialog.GetChildren();
    for (std::size_t i = 0; i < children.size(); ++i) {
        wxWindow* child = children[i];
        const bool match = row.id != IDC_STATIC ? child->GetId() == row.id
                                                : child->GetId() < 0 && TextOf(child) == row.text;
        if (match) return {child, i};
    }
    return {nullptr, 0};
}

const TemplateRow& Row(const std::string& name) {
    return *std::find_if(std::begin(kTemplate), std::end(kTemplate),
                         [&name](const TemplateRow& row) { return row.name == name; });
}

// How much more room than the template the widest caption needs at the
// platform's font (0 where they all fit): the columns right of the captions
// move over by this, and the dialog grows by as much.
int CaptionWidening(wxWindow& dialog) {
    int widening = 0;
    for (const TemplateRow& row : kTemplate) {
        if (row.id != IDC_STATIC) continue;
        wxWindow* caption = FindControl(dialog, row).first;
        if (caption == nullptr) continue;
        widening = std::max(widening, caption->GetBestSize().x -
                                          dialog.ConvertDialogToPixels(row.units.GetSize()).x);
    }
    return widening;
}

// Where a template row's control belongs: its template rectangle, moved
// over when it lies right of the captions (START, centred below, by half).
wxPoint ExpectedOrigin(wxWindow& dialog, const TemplateRow& row) {
    wxPoint origin = dialog.ConvertDialogToPixels(row.units.GetPosition());
    if (row.units.x >= 76) {
        const int widening = CaptionWidening(dialog);
        origin.x += row.id == IDC_BUTTON_START ? widening / 2 : widening;
    }
    return origin;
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
    // The template's size, wider by what the captions needed.
    EXPECT_EQ(dialog.GetClientSize(),
              dialog.ConvertDialogToPixels(wxSize(295, 103)) + wxSize(CaptionWidening(dialog), 0));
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

class DialogTemplateTest : public DialogTest, public testing::WithParamInterface<TemplateRow> {};

TEST_P(DialogTemplateTest, ControlHasItsTextAndRectangle) {
    const TemplateRow& row = GetParam();
    CVantrelDlg& dialog = Dialog();
    const auto [control, position] = FindControl(dialog, row);
    ASSERT_NE(control, nullptr) << "no control " << row.name;
    EXPECT_EQ(position, static_cast<std::size_t>(&Row(row.name) - std::begin(kTemplate)))
        << "out of template order";
    EXPECT_EQ(TextOf(control), row.text);

    const wxSize size = dialog.ConvertDialogToPixels(row.units.GetSize());
    const wxRect rect = control->GetRect();
    EXPECT_EQ(rect.GetPosition(), ExpectedOrigin(dialog, row));
    if (row.id == IDC_COMBO_FIRMWARE) {
        // The template's height includes the dropped-down list; the closed
        // choice keeps the toolkit's own height.
        EXPECT_EQ(rect.width, size.x);
        EXPECT_EQ(rect.height, control->GetBestSize().y);
        EXPECT_LE(rect.height, size.y);
    } else if (row.id == IDC_STATIC) {
        // A caption is widened to its text where the template would clip it.
        EXPECT_EQ(rect.width, std::max(size.x, control->GetBestSize().x));
        EXPECT_EQ(rect.height, size.y);
    } else {
        EXPECT_EQ(rect.GetSize(), size);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DialogTemplateTest, testing::ValuesIn(kTemplate),
    [](const testing::TestParamInfo<TemplateRow>& info) { return std::string(info.param.name); });

// Fonts the platform may give the dialog, where the template's captions
// were laid out for MS Shell Dlg 8 pt.
struct FontCase {
    const char* name;
    const char* font;
    bool bold;
    const char* face;
    int points;
};

void PrintTo(const FontCase& font, std::ostream* out) { *out << font.name; }

class DialogFontTest : public DialogTest, public testing::WithParamInterface<FontCase> {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        if (IsSkipped()) return;
        m_font = std::make_unique<ScopedToolkitFont>(GetParam().font, GetParam().bold);
        if (!m_font->Applied()) GTEST_SKIP() << "this toolkit has no font setting to change";
    }
    void TearDown() override {
        DialogTest::TearDown();  // the dialog goes before its font
        m_font.reset();
    }

    std::unique_ptr<ScopedToolkitFont> m_font;
};

TEST_P(DialogFontTest, CaptionsMoveTheirNeighboursAndNothingOverlaps) {
    const FontCase& font = GetParam();
    CVantrelDlg& dialog = Dialog();
    // The case means nothing unless the dialog really has that font.
    const wxFont used = dialog.GetFont();
    ASSERT_TRUE(used.GetFaceName().Contains(font.face)) << used.GetNativeFontInfoDesc();
    ASSERT_EQ(used.GetPointSize(), font.points);
    ASSERT_EQ(used.GetWeight() >= wxFONTWEIGHT_BOLD, font.bold);

    const wxRect client(dialog.GetClientSize());
    std::vector<wxWindow*> controls(dialog.GetChildren().begin(), dialog.GetChildren().end());
    ASSERT_EQ(controls.size(), 9u);
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const wxRect rect = controls[i]->GetRect();
        EXPECT_TRUE(client.Contains(rect)) << kTemplate[i].name << " leaves the dialog";
        for (std::size_t j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(rect.Intersects(controls[j]->GetRect()))
                << kTemplate[i].name << " and " << kTemplate[j].name << " overlap";
    }
    // Each caption shows its whole text and keeps at least the template's
    // distance to the value beside it.
    const std::pair<const char*, const char*> rows[] = {{"DeviceCaption", "DeviceLine"},
                                                        {"ListCaption", "List"},
                                                        {"SourceCaption", "SourceLine"},
                                                        {"StatusCaption", "StatusLine"}};
    for (const auto& [captionName, valueName] : rows) {
        const TemplateRow& captionRow = Row(captionName);
        const TemplateRow& valueRow = Row(valueName);
        wxWindow* caption = FindControl(dialog, captionRow).first;
        wxWindow* value = FindControl(dialog, valueRow).first;
        ASSERT_TRUE(caption && value);
        EXPECT_GE(caption->GetSize().x, caption->GetBestSize().x) << captionName << " is cut off";
        const int gap = dialog.ConvertDialogToPixels(valueRow.units.GetPosition()).x -
                        dialog.ConvertDialogToPixels(captionRow.units.GetPosition()).x -
                        dialog.ConvertDialogToPixels(captionRow.units.GetSize()).x;
        EXPECT_GE(value->GetPosition().x - caption->GetRect().GetRight() - 1, gap)
            << captionName << " comes too close to " << valueName;
    }
    // The dialog grew by what the captions needed, and each control is
    // where that puts it.
    EXPECT_EQ(dialog.GetClientSize(),
              dialog.ConvertDialogToPixels(wxSize(295, 103)) + wxSize(CaptionWidening(dialog), 0));
    for (const TemplateRow& row : kTemplate)
        EXPECT_EQ(FindControl(dialog, row).first->GetPosition(), ExpectedOrigin(dialog, row))
            << row.name;
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, DialogFontTest,
    testing::Values(FontCase{"Sans8", "Sans 8", false, "Sans", 8},
                    FontCase{"Sans9", "Sans 9", false, "Sans", 9},
                    FontCase{"Sans10", "Sans 10", false, "Sans", 10},
                    FontCase{"Sans11", "Sans 11", false, "Sans", 11},
                    FontCase{"Sans12", "Sans 12", false, "Sans", 12},
                    FontCase{"Sans13", "Sans 13", false, "Sans", 13},
                    FontCase{"Sans14", "Sans 14", false, "Sans", 14},
                    FontCase{"Monospace10", "Monospace 10", false, "Monospace", 10},
                    FontCase{"SansBold10", "Sans 10", true, "Sans", 10},
                    FontCase{"SansBold14", "Sans 14", true, "Sans", 14},
                    FontCase{"MonospaceBold10", "Monospace 10", true, "Monospace", 10}),
    [](const testing::TestParamInfo<FontCase>& info) { return std::string(info.param.name); });

// Enter must not start a run by itself, and typing goes to the list first.
TEST_F(DialogTest, OpensWithTheListFocusedAndNoDefaultButton) {
    CVantrelDlg& dialog = Dialog();
    EXPECT_EQ(dialog.GetDefaultItem(), nullptr);
    EXPECT_EQ(dialog.GetTmpDefaultItem(), nullptr);
    EXPECT_EQ(wxWindow::FindFocus(), &List());
}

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

TEST_F(DialogTest, F1ShowsTheRowsTheImageFolderTheVersionAndTheReadme) {
    CVantrelDlg& dialog = Dialog();
    SeenMessageBox seen;
    wxTEST_DIALOG(
        {
            wxKeyEvent f1(wxEVT_CHAR_HOOK);
            f1.m_keyCode = WXK_F1;
            f1.SetEventObject(&dialog);
            dialog.GetEventHandler()->ProcessEvent(f1);
        },
        ExpectMessageBox(&seen));
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.parent, &dialog);
    for (const char* row : {"havoc/master", "havoc/gpssim", "sharebrained/20190405", "Mayhem (stable)",
                            "Mayhem (nightly)"})
        EXPECT_TRUE(seen.message.Contains(row)) << row;
    // Images go to the folder the program works in: this test's.
    EXPECT_TRUE(seen.message.Contains(wxString::FromUTF8(m_dir.Path().string()))) << seen.message;
    EXPECT_TRUE(seen.message.Contains(wxString("Version ") + VANTREL_PROJECT_VERSION)) << seen.message;
    // Run from the build tree, the README named is this source tree's.
    EXPECT_TRUE(seen.message.Contains(VANTREL_SOURCE_README)) << seen.message;
    EXPECT_EQ(Lines(), (std::vector<std::wstring>{L"...", L"...", L"..."}));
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
