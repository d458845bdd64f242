// START with a HackRF held in DFU mode instead of one running firmware: the
// dialog asks whether to recover it (Yes by default), then for the RAM
// firmware, and brings it back with the chosen row or file, against the
// simulated device in DFU mode and the loopback maker server.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

#include "CVantrelDlg.h"
#include "DfuFixtures.h"
#include "DialogFixture.h"
#include "FirmwareImages.h"
#include "Progress.h"
#include "hackrf_sim.h"
#include "resource.h"

namespace {

using namespace vantrel::test;

const wxString kQuestion = L"A HackRF in DFU mode is attached. Recover it with this firmware?";

// The Status line each time the DFU load reports: what the user saw meanwhile.
class LoadWatcher : public vantrel::ProgressObserver {
public:
    void OnProgress(vantrel::ProgressPhase phase, std::uint64_t, std::uint64_t) override {
        if (phase == vantrel::ProgressPhase::DfuLoad) seen.push_back(statusLine());
    }
    std::function<std::wstring()> statusLine;
    std::vector<std::wstring> seen;
};

// GTK's own functions, looked up in the process: the toolkit is there under
// wx, its headers need not be.
template <class Function>
Function Find(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

struct Gtk {
    int (*mapped)(void*) = Find<int (*)(void*)>("gtk_widget_get_mapped");
    void* (*window)(void*) = Find<void* (*)(void*)>("gtk_widget_get_window");
    void (*raise)(void*) = Find<void (*)(void*)>("gdk_window_raise");
    int (*width)(void*) = Find<int (*)(void*)>("gdk_window_get_width");
    int (*height)(void*) = Find<int (*)(void*)>("gdk_window_get_height");
    void* (*pixels)(void*, int, int, int, int) = Find<void* (*)(void*, int, int, int, int)>("gdk_pixbuf_get_from_window");
    int (*save)(void*, const char*, const char*, void**, ...) =
        Find<int (*)(void*, const char*, const char*, void**, ...)>("gdk_pixbuf_save");
    void (*unref)(void*) = Find<void (*)(void*)>("g_object_unref");
    int (*activateDefault)(void*) = Find<int (*)(void*)>("gtk_window_activate_default");
    void (*respond)(void*, int) = Find<void (*)(void*, int)>("gtk_dialog_response");

    bool Complete() const {
        return mapped && window && raise && width && height && pixels && save && unref && activateDefault && respond;
    }
};

// The question box as GTK shows it, answered with Enter, which presses its
// default button; the DFU file's chooser is answered with `dfuFile`. While
// installed, every modal box of the process goes through it.
class EnterAtTheQuestion : public wxModalDialogHook, public wxTimer {
public:
    EnterAtTheQuestion(const std::string& dfuFile, const char* screenshot)
        : m_dfuFile(wxString::FromUTF8(dfuFile)), m_screenshot(screenshot) {
        Register();
    }
    ~EnterAtTheQuestion() override { Unregister(); }

    bool asked = false;
    bool saved = false;
    bool answered = false;

protected:
    int Enter(wxDialog* dialog) override {
        if (auto* chooser = dynamic_cast<wxFileDialog*>(dialog)) return PickFile(*chooser, m_dfuFile);
        if (dynamic_cast<wxMessageDialog*>(dialog) == nullptr || asked) return wxID_CANCEL;
        asked = true;
        m_box = dialog;
        Start(50);  // its ticks come from GTK's loop inside the box's own
        return wxID_NONE;  // shown for real
    }
    void Exit(wxDialog*) override {}

    void Notify() override {
        void* box = m_box->GetHandle();
        if (++m_ticks < 200 && (box == nullptr || !m_gtk.mapped(box) || m_ticks < 10)) return;
        Stop();
        if (box == nullptr) return;
        if (m_gtk.mapped(box)) {
            void* window = m_gtk.window(box);
            m_gtk.raise(window);
            if (void* shot = m_gtk.pixels(window, 0, 0, m_gtk.width(window), m_gtk.height(window))) {
                saved = m_gtk.save(shot, m_screenshot, "png", nullptr, nullptr) != 0;
                m_gtk.unref(shot);
            }
            answered = m_gtk.activateDefault(box) != 0;
        }
        if (!answered) m_gtk.respond(box, -6);  // GTK_RESPONSE_CANCEL: never left hanging
    }

private:
    Gtk m_gtk;
    wxString m_dfuFile;
    const char* m_screenshot;
    wxDialog* m_box = nullptr;
    int m_ticks = 0;
};

class DialogRecoverTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        if (IsSkipped()) return;
        hackrf_sim::DeviceConfig held = hackrf_sim::DfuModeDevice();
        held.flash = RandomBytes(100000, 31);  // what a broken write left behind
        m_held = held.flash;
        hackrf_sim::AddDevice(held);
        m_dfuFile = (m_dir.Path() / "hackrf_one_usb.dfu").string();
        WriteBytes(m_dfuFile, hackrf_sim::DfuFile(hackrf_sim::LpcBootImage(40000, 12)));
        m_image = FirmwareImage({40000, std::nullopt, "", false, 0, 32});
        m_watcher.statusLine = [this] { return LineText(IDC_STATIC_STATUS); };
        m_options.flash.progress = &m_watcher;
    }

    bool FlashHolds(const Bytes& contents) {
        Bytes expected(hackrf_sim::kFlashSize, 0xFF);
        std::copy(contents.begin(), contents.end(), expected.begin());
        return hackrf_sim::Flash(0) == expected;
    }

    void ExpectTheQuestion(const SeenMessageBox& box) {
        EXPECT_TRUE(box.shown);
        EXPECT_EQ(box.message, kQuestion);
        EXPECT_EQ(box.parent, &Dialog());
        EXPECT_EQ(box.style & (wxYES_NO | wxNO_DEFAULT | wxCANCEL), wxYES_NO) << "Yes is not the default";
    }

    Bytes m_held;
    Bytes m_image;
    std::string m_dfuFile;
    LoadWatcher m_watcher;
};

TEST_F(DialogRecoverTest, RowIsRecoveredAfterYes) {
    ServeMakerRow(0, m_image);
    Select(0);
    SeenMessageBox question;
    wxTEST_DIALOG(ClickStart(), ExpectMessageBox(&question, wxID_YES), ExpectFileChooser(m_dfuFile));

    ExpectTheQuestion(question);
    EXPECT_EQ(Lines(), (std::vector<std::wstring>{kMakerSite, L"ok.", L"All Done."}));
    EXPECT_FALSE(m_watcher.seen.empty()) << "nothing was loaded";
    for (const std::wstring& status : m_watcher.seen) EXPECT_EQ(status, L"Loading into RAM\u2026");
    EXPECT_FALSE(hackrf_sim::InDfuMode());
    EXPECT_TRUE(FlashHolds(m_image));
}

TEST_F(DialogRecoverTest, LocalFileIsRecoveredAfterYes) {
    const std::string image = (m_dir.Path() / "mine.bin").string();
    WriteBytes(image, m_image);
    Dialog().ChooseImageFile(wxString::FromUTF8(image));
    SeenMessageBox question;
    wxTEST_DIALOG(ClickStart(), ExpectMessageBox(&question, wxID_YES), ExpectFileChooser(m_dfuFile));

    ExpectTheQuestion(question);
    EXPECT_EQ(Lines(), (std::vector<std::wstring>{m_dir.Path().wstring(), L"ok.", L"All Done."}));
    EXPECT_TRUE(FlashHolds(m_image));
    EXPECT_EQ(m_maker.RequestCount(), 0u) << "a local image needs no server";
}

// The box as the user meets it: Enter takes Yes. Its picture is saved for a
// reviewer.
TEST_F(DialogRecoverTest, EnterAtTheQuestionRecovers) {
    if (!Gtk().Complete()) GTEST_SKIP() << "not GTK";
    ServeMakerRow(1, m_image);
    Select(1);
    Dialog().Raise();
    LetToolkitCatchUp();
    {
        EnterAtTheQuestion user(m_dfuFile, VANTREL_DFU_QUESTION_SCREENSHOT_PATH);
        ClickStart();
        EXPECT_TRUE(user.asked);
        EXPECT_TRUE(user.answered) << "the box was never shown, or Enter pressed nothing";
        EXPECT_TRUE(user.saved) << VANTREL_DFU_QUESTION_SCREENSHOT_PATH;
    }
    EXPECT_EQ(Lines(), (std::vector<std::wstring>{kMakerSite, L"ok.", L"All Done."}));
    EXPECT_TRUE(FlashHolds(m_image));
}

// No, or no DFU file: nothing is loaded or fetched, and the lines say what
// the probe found.
struct Declined {
    const char* name;
    int answer;
    bool chooser;  // the DFU file's chooser comes, and is cancelled
};

void PrintTo(const Declined& declined, std::ostream* out) { *out << declined.name; }

class DialogRecoverDeclinedTest : public DialogRecoverTest, public testing::WithParamInterface<Declined> {};

TEST_P(DialogRecoverDeclinedTest, LeavesTheHackrfInDfuMode) {
    ServeMakerRow(0, m_image);
    Select(0);
    SeenMessageBox question;
    if (GetParam().chooser) {
        wxTEST_DIALOG(ClickStart(), ExpectMessageBox(&question, GetParam().answer), ExpectFileChooser(""));
    } else {
        wxTEST_DIALOG(ClickStart(), ExpectMessageBox(&question, GetParam().answer));
    }
    ExpectTheQuestion(question);
    EXPECT_EQ(Lines(), (std::vector<std::wstring>{kMakerSite, L"HackRF not found", L"..."}));
    EXPECT_TRUE(hackrf_sim::InDfuMode());
    EXPECT_TRUE(m_watcher.seen.empty());
    EXPECT_EQ(m_maker.RequestCount(), 0u);
    EXPECT_TRUE(FlashHolds(m_held));
}

INSTANTIATE_TEST_SUITE_P(Answers, DialogRecoverDeclinedTest,
                         testing::Values(Declined{"No", wxID_NO, false}, Declined{"NoDfuFile", wxID_YES, true}),
                         [](const testing::TestParamInfo<Declined>& info) { return std::string(info.param.name); });

}  // namespace
