// The dialog while a run lasts, against the simulated HackRF at a real chip's
// pace (2 s erase, 0.7 ms per page): the window repaints and answers the
// window manager, the Status line shows each long phase, a close request
// waits for the run to end, and the run ends with the texts it always had.

#include <gtest/gtest.h>
#include <libusb-1.0/libusb.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "CVantrelDlg.h"
#include "DialogFixture.h"
#include "FirmwareCatalogue.h"
#include "Progress.h"
#include "hackrf_sim.h"
#include "resource.h"
#include "X11Probe.h"

namespace vantrel {
void PrintTo(ProgressPhase phase, std::ostream* out) {
    static const char* const kNames[] = {"Download", "Backup", "Erase", "Write", "Verify", "Read"};
    *out << kNames[static_cast<int>(phase)];
}
}  // namespace vantrel

namespace {

using namespace vantrel::test;
using vantrel::ProgressPhase;
using Clock = std::chrono::steady_clock;

// Big enough for the writes to last most of a second.
constexpr std::size_t kImageSize = 256 * 1024;

// Stands where a front end's own observer would: the dialog passes every
// report on after it has dealt with it, so this sees what the user saw then.
class Watcher : public vantrel::ProgressObserver {
public:
    struct Seen {
        ProgressPhase phase;
        std::wstring status;
        bool shown;
        bool busy;
    };

    explicit Watcher(std::function<std::wstring()> statusLine) : m_statusLine(std::move(statusLine)) {}

    void OnProgress(ProgressPhase phase, std::uint64_t, std::uint64_t) override {
        seen.push_back({phase, m_statusLine(), dialog != nullptr && dialog->IsShown(), wxIsBusy()});
        if (onReport) onReport(phase);
    }

    std::vector<std::wstring> StatusTexts() const {
        std::vector<std::wstring> texts;
        for (const Seen& s : seen)
            if (texts.empty() || texts.back() != s.status) texts.push_back(s.status);
        return texts;
    }

    bool Saw(ProgressPhase phase) const {
        return std::any_of(seen.begin(), seen.end(), [phase](const Seen& s) { return s.phase == phase; });
    }

    std::vector<Seen> seen;
    wxWindow* dialog = nullptr;
    std::function<void(ProgressPhase)> onReport;

private:
    std::function<std::wstring()> m_statusLine;
};

bool StartsWith(const std::wstring& text, const std::wstring& start) {
    return text.rfind(start, 0) == 0;
}

class DialogRunTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        if (IsSkipped()) return;
        m_options.download_progress = &m_watcher;
        m_options.flash.progress = &m_watcher;
        m_options.flash.verify = true;  // the read-back, so that it shows too
        m_image = RandomBytes(kImageSize, 7);
        ServeMakerRow(0, m_image);
    }

    void PlugInSlowHackrf() {
        hackrf_sim::DeviceConfig config;
        config.realistic_timing = true;
        hackrf_sim::AddDevice(config);
    }

    // What the dialog's paint handler saw on the two lines a run writes,
    // each time it was called while the run lasted.
    struct Paint {
        std::wstring device;
        std::wstring status;
    };

    void RecordPaints(CVantrelDlg& dialog) {
        dialog.Bind(wxEVT_PAINT, [this](wxPaintEvent& event) {
            if (m_running) m_paints.push_back({LineText(IDC_STATIC_DEVICE), LineText(IDC_STATIC_STATUS)});
            event.Skip();
        });
    }

    void TimedClickStart() {
        m_running = true;
        const auto start = Clock::now();
        ClickStart();
        m_runTime = Clock::now() - start;
        m_running = false;
    }

    bool DeviceHoldsTheImage() {
        Bytes expected(hackrf_sim::kFlashSize, 0xFF);
        std::copy(m_image.begin(), m_image.end(), expected.begin());
        return hackrf_sim::Flash(0) == expected;
    }

    Watcher m_watcher{[this] { return LineText(IDC_STATIC_STATUS); }};
    Bytes m_image;
    bool m_running = false;
    Clock::duration m_runTime{};
    std::vector<Paint> m_paints;
};

TEST_F(DialogRunTest, RepaintsAndShowsEachLongPhaseWhileItRuns) {
    PlugInSlowHackrf();
    CVantrelDlg& dialog = Dialog();
    m_watcher.dialog = &dialog;
    RecordPaints(dialog);
    Select(0);

    // For a reviewer: the window as it stands once the writes are under way.
    wxImage during;
    m_watcher.onReport = [&](ProgressPhase phase) {
        if (phase == ProgressPhase::Write && !during.IsOk() &&
            StartsWith(LineText(IDC_STATIC_STATUS), L"Writing\u2026"))
            during = Screenshot(dialog).ConvertToImage();
    };
    TimedClickStart();

    // The run's end is what it always was.
    EXPECT_EQ(Lines(), (std::vector<std::wstring>{kMakerSite, L"ok.", L"All Done."}));
    EXPECT_TRUE(DeviceHoldsTheImage());

    // Each long phase had its text on the Status line, in order.
    std::vector<std::wstring> phases;
    for (const std::wstring& text : m_watcher.StatusTexts()) {
        const std::wstring name = text.substr(0, text.find(L'\u2026') + 1);
        if (phases.empty() || phases.back() != name) phases.push_back(name);
    }
    EXPECT_EQ(phases, (std::vector<std::wstring>{L"Downloading\u2026", L"Erasing\u2026",
                                                 L"Writing\u2026", L"Verifying\u2026"}));
    std::vector<std::wstring> writes;
    for (const std::wstring& text : m_watcher.StatusTexts())
        if (StartsWith(text, L"Writing\u2026 ")) writes.push_back(text);
    EXPECT_GE(writes.size(), 2u) << "the write's percentage must move";
    // At most about ten texts a second, whatever the machine's pace.
    const double seconds = std::chrono::duration<double>(m_runTime).count();
    EXPECT_LE(m_watcher.StatusTexts().size(), static_cast<std::size_t>(10 * seconds) + 4 + 2);

    // The window was painted during the run, with the texts of the moment:
    // "Init." too, though "ok." follows it at once.
    EXPECT_FALSE(m_paints.empty()) << "no paint while the run lasted";
    const auto painted = [&](auto&& test) { return std::any_of(m_paints.begin(), m_paints.end(), test); };
    EXPECT_TRUE(painted([](const Paint& p) { return p.device == L"Init."; }));
    EXPECT_TRUE(painted([](const Paint& p) { return StartsWith(p.status, L"Writing\u2026 "); }));

    // A busy cursor while it lasted, none after.
    ASSERT_FALSE(m_watcher.seen.empty());
    EXPECT_TRUE(std::all_of(m_watcher.seen.begin(), m_watcher.seen.end(),
                            [](const Watcher::Seen& s) { return s.busy; }));
    EXPECT_FALSE(wxIsBusy());

    ASSERT_TRUE(during.IsOk()) << "no report came while the writes were on the line";
    EXPECT_TRUE(during.SaveFile(VANTREL_MIDRUN_SCREENSHOT_PATH, wxBITMAP_TYPE_PNG))
        << VANTREL_MIDRUN_SCREENSHOT_PATH;
}

std::string Title() { return CVantrelDlg::Caption().utf8_string(); }

TEST_F(DialogRunTest, AnswersTheWindowManagersPingWhileItRuns) {
    PlugInSlowHackrf();
    CVantrelDlg& dialog = Dialog();
    m_watcher.dialog = &dialog;
    Select(0);
    X11Probe probe;
    ASSERT_TRUE(probe.Connected());
    const unsigned long window = probe.FindWindow(getpid(), Title());
    ASSERT_NE(window, 0u) << "the dialog's window is not on the display";

    // Sent once the flash is erased: the moment a desktop offering to end
    // the program would do most harm.
    const long stamp = 0x5EED;
    bool sent = false;
    bool answered = false;
    m_watcher.onReport = [&](ProgressPhase phase) {
        if (!sent && phase == ProgressPhase::Erase) {
            probe.SendPing(window, stamp);
            sent = true;
        } else if (sent && !answered) {
            answered = probe.PingAnswered(stamp);
        }
    };
    TimedClickStart();
    ASSERT_TRUE(sent) << "the run had no erase";
    EXPECT_TRUE(answered) << "the ping was not answered while the run lasted";
    EXPECT_EQ(Lines(), (std::vector<std::wstring>{kMakerSite, L"ok.", L"All Done."}));
}

TEST_F(DialogRunTest, RepaintsWhatAnotherWindowUncoversWhileItRuns) {
    // During the erase no line changes, so only the uncovering can ask for
    // these paints: what a minimised and restored window needs as well.
    PlugInSlowHackrf();
    CVantrelDlg& dialog = Dialog();
    m_watcher.dialog = &dialog;
    RecordPaints(dialog);
    Select(0);
    // Away from the top left corner, where other test processes show their
    // dialogs with no window manager to place them: what is uncovered must
    // be this dialog's.
    const wxSize screen = wxGetDisplaySize();
    dialog.Move(screen.x - dialog.GetSize().x, screen.y - dialog.GetSize().y);
    dialog.Raise();
    LetToolkitCatchUp();
    X11Probe probe;
    ASSERT_TRUE(probe.Connected());
    const unsigned long window = probe.FindWindow(getpid(), Title());
    ASSERT_NE(window, 0u);

    int eraseReports = 0;
    std::size_t paintsBeforeUncover = 0;
    bool uncovered = false;
    m_watcher.onReport = [&](ProgressPhase phase) {
        if (phase != ProgressPhase::Erase) return;
        ++eraseReports;
        if (eraseReports == 1) probe.Cover(window);
        if (eraseReports == 3) {
            paintsBeforeUncover = m_paints.size();
            probe.Uncover();
            uncovered = true;
        }
    };
    TimedClickStart();
    ASSERT_TRUE(uncovered) << "the erase was over too soon";
    const bool repaintedWhileErasing =
        std::any_of(m_paints.begin() + static_cast<std::ptrdiff_t>(paintsBeforeUncover), m_paints.end(),
                    [](const Paint& p) { return p.status == L"Erasing\u2026"; });
    EXPECT_TRUE(repaintedWhileErasing) << "the uncovered window stayed unpainted";
}

TEST_F(DialogRunTest, CloseRequestDuringTheRunWaitsForItsEnd) {
    PlugInSlowHackrf();
    auto* dialog = new CVantrelDlg(nullptr, m_options);
    m_dialog = dialog;
    m_watcher.dialog = dialog;
    X11Probe probe;
    ASSERT_TRUE(probe.Connected());

    // The close box of a window manager, pressed once the flash is erased.
    std::size_t requestedAt = 0;
    // What the Status line reads at each report after the request.
    std::vector<wxString> statusAfter;
    m_watcher.onReport = [&](ProgressPhase phase) {
        if (requestedAt != 0) {
            statusAfter.push_back(dialog->FindWindow(vantrel::IDC_STATIC_STATUS)->GetLabel());
            return;
        }
        if (phase != ProgressPhase::Erase) return;
        if (const unsigned long window = probe.FindWindow(getpid(), Title())) {
            probe.SendDeleteRequest(window);
            requestedAt = m_watcher.seen.size();
        }
    };
    // Should the dialog stay open, end it anyway rather than hang the test.
    wxTimer guard;
    guard.Bind(wxEVT_TIMER, [dialog](wxTimerEvent&) { dialog->EndModal(wxID_ABORT); });
    guard.StartOnce(60000);
    dialog->CallAfter([this] {
        Select(0);
        TimedClickStart();
    });
    const int result = dialog->ShowModal();

    ASSERT_NE(requestedAt, 0u) << "no close request was sent";
    EXPECT_EQ(result, wxID_CANCEL) << "the held request must close the dialog after the run";
    // Said at once and kept while the run goes on; its outcome still comes last.
    ASSERT_FALSE(statusAfter.empty());
    for (std::size_t i = 1; i < statusAfter.size(); ++i)
        EXPECT_EQ(statusAfter[i], L"Closing when the run ends\u2026") << "report " << i;
    // Open all the way through the writes and the read-back.
    std::vector<ProgressPhase> after;
    for (std::size_t i = requestedAt; i < m_watcher.seen.size(); ++i) {
        EXPECT_TRUE(m_watcher.seen[i].shown) << "the dialog went away mid-run, report " << i;
        if (after.empty() || after.back() != m_watcher.seen[i].phase) after.push_back(m_watcher.seen[i].phase);
    }
    EXPECT_NE(std::find(after.begin(), after.end(), ProgressPhase::Write), after.end());
    EXPECT_NE(std::find(after.begin(), after.end(), ProgressPhase::Verify), after.end());
    EXPECT_EQ(Lines(), (std::vector<std::wstring>{kMakerSite, L"ok.", L"All Done."}));
    EXPECT_TRUE(DeviceHoldsTheImage());
}

TEST_F(DialogRunTest, ClickDuringTheRunStartsTheNextRunAfterwards) {
    PlugInSlowHackrf();
    CVantrelDlg& dialog = Dialog();
    m_watcher.dialog = &dialog;
    Select(0);
    // A click on START while the first run writes, queued as the toolkit
    // queues one.
    bool clicked = false;
    m_watcher.onReport = [&](ProgressPhase phase) {
        if (clicked || phase != ProgressPhase::Write) return;
        auto* click = new wxCommandEvent(wxEVT_BUTTON, IDC_BUTTON_START);
        click->SetEventObject(dialog.FindWindow(IDC_BUTTON_START));
        dialog.FindWindow(IDC_BUTTON_START)->GetEventHandler()->QueueEvent(click);
        clicked = true;
    };
    ClickStart();
    ASSERT_TRUE(clicked);
    wxTheApp->ProcessPendingEvents();  // where the modal loop would take it up

    // Two whole runs, one after the other; the second found its image
    // current, and in the flash too, so it neither erased nor wrote.
    std::vector<ProgressPhase> phases;
    for (const Watcher::Seen& s : m_watcher.seen)
        if (phases.empty() || phases.back() != s.phase) phases.push_back(s.phase);
    EXPECT_EQ(phases, (std::vector<ProgressPhase>{ProgressPhase::Download, ProgressPhase::Erase,
                                                  ProgressPhase::Write, ProgressPhase::Verify,
                                                  ProgressPhase::Download, ProgressPhase::Compare}));
    EXPECT_EQ(Lines(), (std::vector<std::wstring>{kMakerSite, L"ok.", L"Already installed: havoc/master."}));
    EXPECT_TRUE(DeviceHoldsTheImage());
}

// How runs end, with the slowed device: the lines as the run leaves them.
class DialogEndingTest;

struct Ending {
    const char* name;
    void (*arrange)(DialogEndingTest&);
    std::vector<std::wstring> lines;  // source, device, status
    // A failed run's message box: its caption and what its text says (the
    // cause and the next step, as vantrel-cli words them); none when empty.
    const wchar_t* caption = L"";
    std::vector<std::wstring> says = {};
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class DialogEndingTest : public DialogRunTest, public testing::WithParamInterface<Ending> {
public:
    // What a case arranges before its run.
    using DialogRunTest::ClickStart;
    using DialogRunTest::PlugInSlowHackrf;
    using DialogRunTest::Select;
    using DialogRunTest::m_maker;
};

TEST_P(DialogEndingTest, LeavesTheLinesAsTheyAlwaysWere) {
    GetParam().arrange(*this);
    Select(0);
    if (GetParam().says.empty()) {
        ClickStart();
    } else {
        SeenMessageBox box;
        wxTEST_DIALOG(ClickStart(), ExpectMessageBox(&box));
        EXPECT_EQ(box.caption, GetParam().caption);
        for (const std::wstring& words : GetParam().says)
            EXPECT_NE(box.message.ToStdWstring().find(words), std::wstring::npos) << box.message << "\n lacks " << words;
    }
    EXPECT_EQ(Lines(), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DialogEndingTest,
    testing::Values(
        Ending{"Flashed", [](DialogEndingTest& test) { test.PlugInSlowHackrf(); },
               {kMakerSite, L"ok.", L"All Done."}},
        // Progress came, and the outcome replaced it.
        Ending{"ImageNotServed",
               [](DialogEndingTest& test) {
                   test.m_maker.Serve(vantrel::FirmwareCatalogue::Entry(0).download_path, "gone", 404);
                   test.PlugInSlowHackrf();
               },
               {kMakerSite, L"ok.", L"Unable to connect to " + kMakerSite + L"!"},
               L"Firmware not fetched",
               {L"the server answered 404 Not Found", L"The server has no such file: check its address",
                L"--maker-server URL"}},
        // No long phase: the Status line stays as it was.
        Ending{"NoHackrf", [](DialogEndingTest&) {}, {kMakerSite, L"HackRF not found", L"..."},
               L"HackRF not found", {L"No HackRF found. Check the cable", L"vantrel-cli info"}},
        Ending{"AccessDenied",
               [](DialogEndingTest&) {
                   hackrf_sim::DeviceConfig locked;
                   locked.open_error = LIBUSB_ERROR_ACCESS;
                   hackrf_sim::AddDevice(locked);
               },
               {kMakerSite, L"HackRF not found", L"..."}, L"Access denied",
               {L"Cannot open the HackRF", L"libhackrf0", L"plugdev", L"plug it in again"}},
        Ending{"UnpluggedMidWrite",
               [](DialogEndingTest&) {
                   hackrf_sim::DeviceConfig config;
                   config.realistic_timing = true;
                   config.fail_write_number = 100;  // LIBUSB_ERROR_NO_DEVICE: it leaves the bus
                   hackrf_sim::AddDevice(config);
               },
               {kMakerSite, L"ok.", L"No such device (it may have been disconnected)"}},
        // A second run whose probe fails keeps the first run's outcome.
        Ending{"ProbeFailsAfterAFlash",
               [](DialogEndingTest& test) {
                   test.PlugInSlowHackrf();
                   test.Select(0);
                   test.ClickStart();
                   hackrf_sim::Reset();
               },
               {kMakerSite, L"HackRF not found", L"All Done."}, L"HackRF not found",
               {L"No HackRF found"}}),
    [](const testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

}  // namespace
