// START with a HackRF held in DFU mode instead of one running firmware: the
// dialog asks whether to recover it (Yes by default), then for the RAM
// firmware, and brings it back with the chosen row or file, against the
// simulated device in DFU mode and the loopback maker server.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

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
