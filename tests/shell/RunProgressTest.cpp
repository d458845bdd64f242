// The Status line's texts for a run's progress, and the pace at which the
// dialog shows them and lets its window repaint. No display needed: the
// screen and the clock are the test's.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "RunProgress.h"

namespace {

using vantrel::ProgressPhase;
using namespace std::chrono_literals;

struct TextCase {
    const char* name;
    ProgressPhase phase;
    std::uint64_t done;
    std::uint64_t total;
    std::optional<std::wstring> text;
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class ProgressTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(ProgressTextTest, NamesThePhaseAndHowFarItGot) {
    const TextCase& c = GetParam();
    EXPECT_EQ(ProgressText(c.phase, c.done, c.total), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Phases, ProgressTextTest,
    testing::Values(
        TextCase{"DownloadStart", ProgressPhase::Download, 0, 2000, L"Downloading\u2026 0 %"},
        TextCase{"DownloadPart", ProgressPhase::Download, 900, 2000, L"Downloading\u2026 45 %"},
        // Rounded down: 100 % only when every byte is there.
        TextCase{"DownloadAlmost", ProgressPhase::Download, 1999, 2000, L"Downloading\u2026 99 %"},
        TextCase{"DownloadDone", ProgressPhase::Download, 2000, 2000, L"Downloading\u2026 100 %"},
        TextCase{"DownloadLengthUnknown", ProgressPhase::Download, 123456, 0,
                 L"Downloading\u2026 123456 bytes"},
        TextCase{"Erase", ProgressPhase::Erase, 1500, 6000, L"Erasing\u2026"},
        TextCase{"WritePart", ProgressPhase::Write, 471860, 1048576, L"Writing\u2026 45 %"},
        TextCase{"WriteLastPage", ProgressPhase::Write, 1048576, 1048576, L"Writing\u2026 100 %"},
        TextCase{"VerifyPart", ProgressPhase::Verify, 45, 100, L"Verifying\u2026 45 %"},
        // More than reported as total (a server that sent more than it said)
        // stays at 100 %; a huge length does not overflow.
        TextCase{"BeyondTotal", ProgressPhase::Download, 3000, 2000, L"Downloading\u2026 100 %"},
        TextCase{"HugeLength", ProgressPhase::Download, UINT64_MAX / 2, UINT64_MAX,
                 L"Downloading\u2026 50 %"},
        // A dialog run takes no backup and reads nothing into a file.
        TextCase{"Backup", ProgressPhase::Backup, 1, 2, std::nullopt},
        TextCase{"Read", ProgressPhase::Read, 1, 2, std::nullopt}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// A run's reports at given moments, and what the dialog did with them.
struct Report {
    std::chrono::milliseconds at;
    ProgressPhase phase;
    std::uint64_t done;
    std::uint64_t total;
};

class Recorder : public vantrel::ProgressObserver {
public:
    void OnProgress(ProgressPhase, std::uint64_t done, std::uint64_t) override { seen.push_back(done); }
    bool StopRequested() override { return stop; }
    std::vector<std::uint64_t> seen;
    bool stop = false;
};

struct PacedRun {
    std::vector<std::wstring> shown;
    int repaints = 0;
    RunProgress::Clock::time_point now{};
    Recorder watcher;
    RunProgress progress{{[this](const std::wstring& text) { shown.push_back(text); },
                          [this] { ++repaints; }, [this] { return now; }},
                         &watcher};

    void Play(const std::vector<Report>& reports) {
        for (const Report& report : reports) {
            now = RunProgress::Clock::time_point{} + report.at;
            progress.OnProgress(report.phase, report.done, report.total);
        }
    }
};

TEST(RunProgress, ShowsAPhasesTextAtMostTenTimesASecond) {
    PacedRun run;
    std::vector<Report> reports;
    // Writes every 10 ms for one second: 100 reports, each a new percentage.
    for (int i = 1; i <= 100; ++i)
        reports.push_back({std::chrono::milliseconds(1000 + 10 * i), ProgressPhase::Write,
                           static_cast<std::uint64_t>(i), 100});
    run.Play(reports);
    ASSERT_FALSE(run.shown.empty());
    EXPECT_EQ(run.shown.front(), L"Writing\u2026 1 %") << "a new phase shows at once";
    EXPECT_LE(run.shown.size(), 10u + 1u);
    EXPECT_GE(run.shown.size(), 9u) << "the line must keep moving";
    EXPECT_EQ(run.watcher.seen.size(), 100u) << "the watcher sees every report";
}

TEST(RunProgress, ShowsEachNewPhaseAtOnce) {
    PacedRun run;
    run.Play({{0ms, ProgressPhase::Download, 50, 100},
              {20ms, ProgressPhase::Erase, 0, 6000},
              {40ms, ProgressPhase::Write, 256, 1024},
              {60ms, ProgressPhase::Verify, 256, 1024}});
    EXPECT_EQ(run.shown, (std::vector<std::wstring>{L"Downloading\u2026 50 %", L"Erasing\u2026",
                                                    L"Writing\u2026 25 %", L"Verifying\u2026 25 %"}));
}

TEST(RunProgress, RepeatsNoTextAndLeavesOutPhasesWithoutOne) {
    PacedRun run;
    run.Play({{0ms, ProgressPhase::Erase, 0, 6000},
              {200ms, ProgressPhase::Erase, 200, 6000},
              {400ms, ProgressPhase::Erase, 400, 6000},
              {600ms, ProgressPhase::Backup, 1, 2}});
    EXPECT_EQ(run.shown, (std::vector<std::wstring>{L"Erasing\u2026"}));
}

TEST(RunProgress, RepaintsAtOnceForANewTextElseNowAndThen) {
    PacedRun run;
    std::vector<Report> reports;
    // Polls every millisecond for 100 ms, all with the same text.
    for (int i = 0; i < 100; ++i)
        reports.push_back({std::chrono::milliseconds(1000 + i), ProgressPhase::Erase,
                           static_cast<std::uint64_t>(i), 6000});
    run.Play(reports);
    // The first (its text is new), then one each 25 ms.
    EXPECT_EQ(run.repaints, 1 + 99 / 25);
}

TEST(RunProgress, StallsStillRepaintAndTheWatcherMayStopTheTransfer) {
    PacedRun run;
    run.now += 1s;
    EXPECT_FALSE(run.progress.StopRequested());
    run.now += 1s;
    run.watcher.stop = true;
    EXPECT_TRUE(run.progress.StopRequested());
    EXPECT_EQ(run.repaints, 2);
}

}  // namespace
