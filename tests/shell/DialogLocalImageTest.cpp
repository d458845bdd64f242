// A local image file in the dialog: chosen in the file chooser, dropped onto
// the window or given when the program starts, shown as "Local: NAME" with
// its folder beside "Firmware From:", and flashed by START with the checks
// that `write` makes, against the simulated HackRF.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/dnd.h>
#include <wx/filedlg.h>
#include <wx/image.h>
#include <wx/testing.h>

#include "CVantrelDlg.h"
#include "DialogFixture.h"
#include "FirmwareImages.h"
#include "hackrf_sim.h"
#include "resource.h"

namespace {

using namespace vantrel::test;

const std::wstring kChooser = L"Local image file\u2026";
// The catalogue's rows come first (rows 0-2 and the two release rows); the
// local file's row follows them, and the chooser is always last.
const std::vector<std::wstring> kCatalogueRows = {L"havoc/master", L"havoc/gpssim", L"sharebrained/20190405",
                                                  L"Mayhem (stable)", L"Mayhem (nightly)"};
constexpr int kLocalRow = 5;
constexpr int kChooserRow = 5;  // before a file is chosen
constexpr int kChooserRowAfterFile = 6;

// Enter as GTK takes it in a window: its "activate-focus" binding, which
// activates the focused widget; a button then shows itself pressed for a
// moment and is clicked from a GTK timer. Found in the GTK that wx has loaded, so that
// the tests need no GTK headers.
bool PressEnter(wxWindow& window) {
    using ActivateFocus = int (*)(void*);
    const auto activate = reinterpret_cast<ActivateFocus>(dlsym(RTLD_DEFAULT, "gtk_window_activate_focus"));
    if (activate == nullptr) return false;
    return activate(window.GetHandle()) != 0;
}

// The widget that Enter activates: the window's own focus, which GTK keeps
// while another window on the display (another test's dialog, say) holds the
// keyboard and wx then reports no focus at all.
bool HasTheWindowsFocus(wxWindow& window, wxWindow& control) {
    using GetFocus = void* (*)(void*);
    const auto focus = reinterpret_cast<GetFocus>(dlsym(RTLD_DEFAULT, "gtk_window_get_focus"));
    return focus != nullptr && focus(window.GetHandle()) == control.GetHandle();
}

class DialogLocalImageTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        if (IsSkipped()) return;
        m_images = m_dir.Path() / "my images";
        std::filesystem::create_directory(m_images);
        m_image = FirmwareImage({64 * 1024, std::nullopt, "", false, 0, 5});
        WriteBytes(Image("mine.bin"), m_image);
    }

    std::string Image(const std::string& name) const { return (m_images / name).string(); }
    std::wstring Folder() const { return m_images.wstring(); }

    std::vector<std::wstring> Rows() {
        std::vector<std::wstring> rows;
        for (unsigned i = 0; i < List().GetCount(); ++i) rows.push_back(List().GetString(i).ToStdWstring());
        return rows;
    }

    void Drop(const std::vector<std::string>& paths) {
        wxArrayString files;
        for (const std::string& path : paths) files.push_back(wxString::FromUTF8(path));
        auto* target = dynamic_cast<wxFileDropTarget*>(Dialog().GetDropTarget());
        ASSERT_NE(target, nullptr) << "the window takes no dropped files";
        EXPECT_TRUE(target->OnDropFiles(10, 10, files));
    }

    bool StartHasTheFocus() { return HasTheWindowsFocus(Dialog(), *Dialog().FindWindow(IDC_BUTTON_START)); }

    bool DeviceHolds(const Bytes& image) {
        Bytes expected(hackrf_sim::kFlashSize, 0xFF);
        std::copy(image.begin(), image.end(), expected.begin());
        return hackrf_sim::Flash(0) == expected;
    }

    std::filesystem::path m_images;
    Bytes m_image;
};

TEST_F(DialogLocalImageTest, ChooserPicksTheFileAndShowsItsNameAndFolder) {
    Dialog();
    Select(1);
    wxTEST_DIALOG(Select(kChooserRow), ExpectFileChooser(Image("mine.bin")));

    std::vector<std::wstring> expected = kCatalogueRows;
    expected.insert(expected.end(), {L"Local: mine.bin", kChooser});
    EXPECT_EQ(Rows(), expected);
    EXPECT_EQ(List().GetSelection(), kLocalRow);
    EXPECT_EQ(LineText(IDC_STATIC_SOURCE), Folder());
    EXPECT_EQ(Dialog().ImageFile(), wxString::FromUTF8(Image("mine.bin")));
    EXPECT_TRUE(StartHasTheFocus());

    // A second file takes the same row; the chooser stays last.
    WriteBytes(Image("other.bin"), m_image);
    wxTEST_DIALOG(Select(kChooserRowAfterFile), ExpectFileChooser(Image("other.bin")));
    EXPECT_EQ(Rows().size(), kCatalogueRows.size() + 2);
    EXPECT_EQ(Rows()[kLocalRow], L"Local: other.bin");
    EXPECT_EQ(List().GetSelection(), kLocalRow);

    // Back to a row and to the file: each shows its own source.
    Select(0);
    EXPECT_EQ(LineText(IDC_STATIC_SOURCE), kMakerSite);
    Select(kLocalRow);
    EXPECT_EQ(LineText(IDC_STATIC_SOURCE), Folder());
    EXPECT_EQ(m_maker.RequestCount(), 0u);
}

TEST_F(DialogLocalImageTest, CancelledChooserLeavesTheChoiceAsItWas) {
    Dialog();
    Select(2);
    wxTEST_DIALOG(Select(kChooserRow), ExpectFileChooser(""));
    EXPECT_EQ(List().GetSelection(), 2);
    EXPECT_EQ(LineText(IDC_STATIC_SOURCE), kReleaseSite);
    EXPECT_EQ(Rows().size(), kCatalogueRows.size() + 1) << "no local row without a file";
    EXPECT_TRUE(Dialog().ImageFile().empty());
}

TEST_F(DialogLocalImageTest, DroppedFileIsChosen) {
    Dialog();
    Select(0);
    WriteBytes(Image("second.bin"), m_image);
    Drop({Image("mine.bin"), Image("second.bin")});
    EXPECT_EQ(Rows()[kLocalRow], L"Local: mine.bin") << "the first of the files dropped";
    EXPECT_EQ(List().GetSelection(), kLocalRow);
    EXPECT_EQ(LineText(IDC_STATIC_SOURCE), Folder());
    EXPECT_TRUE(StartHasTheFocus());
}

TEST_F(DialogLocalImageTest, DroppedFileIsFlashedByStart) {
    hackrf_sim::AddDevice();
    Dialog();
    Drop({Image("mine.bin")});
    ClickStart();
    EXPECT_EQ(Lines(), (std::vector<std::wstring>{Folder(), L"ok.", L"All Done."}));
    EXPECT_TRUE(DeviceHolds(m_image));
    EXPECT_EQ(m_maker.RequestCount(), 0u) << "a local image needs no server";
}

// As the program does with its argument: chosen before the window shows,
// START has the focus, and Enter (GTK's activation of the focused widget)
// flashes the file.
TEST_F(DialogLocalImageTest, FileGivenAtStartIsFlashedWithEnter) {
    hackrf_sim::AddDevice();
    m_dialog = new CVantrelDlg(nullptr, m_options);
    // Relative, as typed in a terminal: taken from the current folder.
    m_dialog->ChooseImageFile("my images/mine.bin");
    m_dialog->Show();
    LetToolkitCatchUp();
    EXPECT_EQ(List().GetSelection(), kLocalRow);
    EXPECT_EQ(LineText(IDC_STATIC_SOURCE), Folder());
    ASSERT_TRUE(StartHasTheFocus());
    EXPECT_EQ(m_dialog->GetDefaultItem(), nullptr) << "START stays a plain push button";

    ASSERT_TRUE(PressEnter(*m_dialog)) << "Enter activated nothing";
    // The click comes from GTK's timer; the run then happens inside it.
    for (int round = 0; round < 50 && LineText(IDC_STATIC_STATUS) == L"..."; ++round)
        LetToolkitCatchUp();
    EXPECT_EQ(Lines(), (std::vector<std::wstring>{Folder(), L"ok.", L"All Done."}));
    EXPECT_TRUE(DeviceHolds(m_image));
}

// Files that START refuses before anything is erased, each with its text.
struct Refusal {
    const char* name;
    Bytes (*content)();  // null: no such file
    std::wstring status;
    const char* screenshot = nullptr;  // where the dialog's picture goes for a reviewer
    std::uint8_t board_id = 2;         // the HackRF that START finds
    std::vector<std::wstring> box;     // what the message box must say; empty: no box
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class DialogLocalRefusalTest : public DialogLocalImageTest,
                               public testing::WithParamInterface<Refusal> {};

TEST_P(DialogLocalRefusalTest, ErasesNothingAndSaysWhy) {
    const Refusal& refusal = GetParam();
    hackrf_sim::DeviceConfig board;
    board.board_id = refusal.board_id;
    hackrf_sim::AddDevice(board);
    if (refusal.content != nullptr) WriteBytes(Image("bad.bin"), refusal.content());
    Dialog().ChooseImageFile(wxString::FromUTF8(Image("bad.bin")));
    if (refusal.box.empty()) {
        ClickStart();
    } else {
        SeenMessageBox box;
        wxTEST_DIALOG(ClickStart(), ExpectMessageBox(&box));
        EXPECT_EQ(box.caption, L"Firmware refused");
        for (const std::wstring& words : refusal.box)
            EXPECT_NE(box.message.ToStdWstring().find(words), std::wstring::npos) << box.message << "\n lacks " << words;
    }
    EXPECT_EQ(Lines(), (std::vector<std::wstring>{Folder(), L"ok.", refusal.status}));
    for (const hackrf_sim::RequestRecord& request : hackrf_sim::Requests(0))
        EXPECT_NE(request.request, hackrf_sim::kSpiflashErase) << "the flash was erased";
    EXPECT_EQ(hackrf_sim::Flash(0), Bytes(hackrf_sim::kFlashSize, 0xFF));
    if (refusal.screenshot != nullptr) {
        Dialog().Raise();
        LetToolkitCatchUp();
        EXPECT_TRUE(Screenshot(Dialog()).ConvertToImage().SaveFile(refusal.screenshot, wxBITMAP_TYPE_PNG))
            << refusal.screenshot;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DialogLocalRefusalTest,
    testing::Values(
        Refusal{"Missing", nullptr, L"Firmware Not Exist."},
        Refusal{"Empty", [] { return Bytes{}; }, L"Requested transfer of zero bytes."},
        Refusal{"ErrorPage",
                [] {
                    const std::string page = "<!DOCTYPE html><html><body>Not Found</body></html>";
                    return Bytes(page.begin(), page.end());
                },
                L"Not a HackRF firmware image."},
        Refusal{"LargerThanTheFlash",
                [] { return FirmwareImage({kImageFlashSize + 1, std::nullopt, "", false, 0, 3}); },
                L"Request exceeds size of flash memory."},
        // Built for the rad1o only: the HackRF One's bit is not in its mask.
        Refusal{"ForAnotherBoard",
                [] { return FirmwareImage({64 * 1024, 0x04u, "v2.3.1", true, 0, 4}); },
                L"Firmware is for another board.", VANTREL_REFUSAL_SCREENSHOT_PATH, 2,
                {L"bad.bin: ", L"HackRF One", L"Nothing was erased."}},
        // No information block: it predates the r9, which shows a blank screen with it.
        Refusal{"LegacyImageOnR9",
                [] { return FirmwareImage({64 * 1024, std::nullopt, "", false, 0, 5}); },
                L"Firmware too old for this board.", nullptr, 4,
                {L"bad.bin: This image predates the HackRF One r9", L"id 4)",
                 L"Use the mayhem-stable row instead."}},
        Refusal{"BrokenChecksumOnPro",
                [] {
                    Bytes image = FirmwareImage({kImageFlashSize, 0x0Au, "v2.3.1", true, 0, 6});
                    image[kImageFlashSize / 2] ^= 0x01;
                    return image;
                },
                L"Firmware file is damaged.", nullptr, 5, {L"bad.bin: ", L"checksum"}}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

}  // namespace
