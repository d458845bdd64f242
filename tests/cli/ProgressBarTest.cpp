// The progress display: a bar redrawn in place on a terminal, milestone
// lines otherwise; a transfer that starts over gets a display of its own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libhackrf/hackrf.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>

#include "CliSupport.h"
#include "LineView.h"
#include "ProgressBar.h"
#include "Text.h"

namespace vantrel::test {
namespace {

using cli::ProgressBar;

TEST(ProgressBar, MilestonesEveryQuarterAndOncePerPhase) {
    std::ostringstream out;
    {
        ProgressBar bar(out, ProgressBar::Style::Milestones);
        for (std::uint64_t done = 0; done <= 1000; done += 10) bar.OnProgress(ProgressPhase::Write, done, 1000);
        bar.OnProgress(ProgressPhase::Verify, 500, 1000);
    }
    // A phase left part-way says so: a log must not end on "50%".
    EXPECT_EQ(Lines(out.str()),
              (std::vector<std::string>{"Writing 1000 bytes...", "Writing: 25%", "Writing: 50%",
                                        "Writing: 75%", "Writing: done", "Verifying 1000 bytes...",
                                        "Verifying: 50%",
                                        "Verifying: failed after 500 of 1000 bytes"}));
}

TEST(ProgressBar, PhaseLeftAfterAStopSaysStopped) {
    std::ostringstream out;
    std::atomic<bool> stop{false};
    ProgressBar::Settings settings;
    settings.stop = &stop;
    ProgressBar bar(out, ProgressBar::Style::Milestones, settings);
    bar.OnProgress(ProgressPhase::Read, 2550, 1048576);
    stop = true;
    bar.Finish();
    EXPECT_EQ(Lines(out.str()).back(), "Reading: stopped after 2550 of 1048576 bytes");
}

// Each download is named by its file and what it is, announces no length
// before it has arrived, and ends with done or failed.
TEST(ProgressBar, DownloadLinesNameTheFileAndEndWithDoneOrFailed) {
    const std::string maker = "http://127.0.0.1:8080/Uploads/Download/";
    std::ostringstream out;
    ProgressBar bar(out, ProgressBar::Style::Milestones);
    bar.OnTransferBegin(maker + "havoc.md5");
    bar.OnProgress(ProgressPhase::Download, 0, 0);
    bar.OnProgress(ProgressPhase::Download, 32, 32);
    bar.OnTransferEnd(0, 200);
    bar.OnTransferBegin(maker + "portapack-h1-havoc.bin");
    bar.OnProgress(ProgressPhase::Download, 0, 0);
    bar.OnProgress(ProgressPhase::Download, 100, 400);
    bar.OnProgress(ProgressPhase::Download, 400, 400);
    bar.OnTransferEnd(0, 200);
    bar.OnTransferBegin("https://user:secret@127.0.0.1/sharebrained/portapack-hackrf/releases/"
                        "download/20190405/portapack-h1-firmware-20190405.zip");
    bar.OnProgress(ProgressPhase::Download, 1000, 0);
    bar.OnTransferEnd(28, 0);  // CURLE_OPERATION_TIMEDOUT
    bar.OnTransferBegin(maker + "havoc_gps.md5");
    bar.OnProgress(ProgressPhase::Download, 9, 9);
    bar.OnTransferEnd(0, 404);
    EXPECT_EQ(Lines(out.str()),
              (std::vector<std::string>{
                  "Downloading havoc.md5 (digest)...",
                  "Downloading havoc.md5: done, 32 bytes",
                  "Downloading portapack-h1-havoc.bin (image)...",
                  "Downloading portapack-h1-havoc.bin: 25%",
                  "Downloading portapack-h1-havoc.bin: done, 400 bytes",
                  "Downloading portapack-h1-firmware-20190405.zip (archive)...",
                  "Downloading portapack-h1-firmware-20190405.zip: failed after 1000 bytes: "
                  "Timeout was reached",
                  "Downloading havoc_gps.md5 (digest)...",
                  "Downloading havoc_gps.md5: failed: the server answered HTTP 404"}));
}

TEST(ProgressBar, UnnamedSecondDownloadStartsOver) {
    std::ostringstream out;
    ProgressBar bar(out, ProgressBar::Style::Milestones);
    bar.OnProgress(ProgressPhase::Download, 32, 32);
    bar.OnProgress(ProgressPhase::Download, 0, 0);
    EXPECT_EQ(Lines(out.str()),
              (std::vector<std::string>{"Downloading...", "Downloading: done", "Downloading..."}));
}

TEST(ProgressBar, BarRedrawsInPlaceAndEndsItsLine) {
    std::ostringstream out;
    ProgressBar::Settings settings;
    settings.columns = 50;  // a 30-column bar beside the label and the percentage
    ProgressBar bar(out, ProgressBar::Style::Bar, settings);
    bar.OnProgress(ProgressPhase::Erase, 3000, 6000);
    bar.OnProgress(ProgressPhase::Erase, 6000, 6000);
    const std::string text = out.str();
    EXPECT_NE(text.find("\rErasing     [###############               ]  50%"), std::string::npos) << text;
    EXPECT_NE(text.find("100%"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
}

// What a terminal shows of a stream: each redraw, without the ESC[K that
// ends it, as one entry.
std::vector<std::string> Redraws(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while ((start = text.find('\r', start)) != std::string::npos) {
        const auto end = text.find_first_of("\r\n", start + 1);
        std::string line = text.substr(start + 1, end - start - 1);
        if (const auto escape = line.find("\x1b[K"); escape != std::string::npos) line.erase(escape);
        lines.push_back(line);
        start = start + 1;
    }
    return lines;
}

// A bar that drives the clock itself: `Advance` moves the time on.
class ClockedBar {
public:
    explicit ClockedBar(int columns, bool escapes = true) {
        ProgressBar::Settings settings;
        settings.columns = columns;
        settings.escapes = escapes;
        settings.clock = [this] { return now; };
        bar = std::make_unique<ProgressBar>(out, ProgressBar::Style::Bar, settings);
    }
    void Advance(std::chrono::milliseconds step) { now += step; }

    std::ostringstream out;
    ProgressBar::Clock::time_point now{};
    std::unique_ptr<ProgressBar> bar;
};

class BarWidth : public ::testing::TestWithParam<int> {};

// A bar wider than the terminal wraps, and every redraw adds a line.
TEST_P(BarWidth, EveryRedrawFitsTheTerminal) {
    const int columns = GetParam();
    ClockedBar clocked(columns);
    clocked.bar->OnTransferBegin("http://127.0.0.1/sharebrained/portapack-hackrf/releases/download/"
                                 "20190405/portapack-h1-firmware-20190405.zip");
    for (std::uint64_t done = 0; done <= 3000000; done += 100000) {
        clocked.Advance(std::chrono::milliseconds(150));
        clocked.bar->OnProgress(ProgressPhase::Download, done, 3000000);
    }
    clocked.bar->OnTransferEnd(0, 200);
    clocked.bar->OnProgress(ProgressPhase::Write, 70000, 1000000);
    clocked.bar->Finish();
    const auto redraws = Redraws(clocked.out.str());
    ASSERT_FALSE(redraws.empty());
    for (const std::string& line : redraws) {
        EXPECT_LT(line.size(), static_cast<std::size_t>(std::max(columns, 21))) << line;
    }
    EXPECT_THAT(redraws.back(), ::testing::HasSubstr("Writing"));
}

INSTANTIATE_TEST_SUITE_P(Columns, BarWidth, ::testing::Values(20, 40, 60, 80, 132),
                         [](const auto& info) { return std::to_string(info.param) + "Columns"; });

TEST(ProgressBar, BarRedrawsAtMostTenTimesASecondAndAtTheEnd) {
    ClockedBar clocked(80);
    // 300 KB in 1200 reports over one second, as libcurl gives them on loopback.
    for (std::uint64_t done = 0; done <= 300000; done += 250) {
        clocked.bar->OnProgress(ProgressPhase::Write, done, 300000);
        clocked.now += std::chrono::microseconds(833);
    }
    const auto redraws = Redraws(clocked.out.str());
    EXPECT_LE(redraws.size(), 12u);
    EXPECT_GE(redraws.size(), 9u);
    EXPECT_THAT(redraws.back(), ::testing::HasSubstr("100%"));
}

TEST(ProgressBar, BarShowsTheRateAndTheTimeLeft) {
    ClockedBar clocked(100);
    clocked.bar->OnProgress(ProgressPhase::Write, 0, 1024000);
    clocked.Advance(std::chrono::seconds(2));
    clocked.bar->OnProgress(ProgressPhase::Write, 204800, 1024000);
    const auto redraws = Redraws(clocked.out.str());
    ASSERT_EQ(redraws.size(), 2u);
    EXPECT_THAT(redraws[1], ::testing::HasSubstr("200 KiB / 1000 KiB"));
    EXPECT_THAT(redraws[1], ::testing::HasSubstr("100 KiB/s"));
    EXPECT_THAT(redraws[1], ::testing::HasSubstr("0:08 left"));
}

// TERM=dumb and NO_COLOR: no escape sequence; spaces wipe a longer line.
TEST(ProgressBar, WithoutEscapesShorterLinesArePaddedWithSpaces) {
    ClockedBar clocked(100, /*escapes=*/false);
    clocked.bar->OnProgress(ProgressPhase::Write, 0, 1024000);
    clocked.Advance(std::chrono::seconds(2));
    clocked.bar->OnProgress(ProgressPhase::Write, 204800, 1024000);  // rate and time left
    clocked.Advance(std::chrono::seconds(1));
    clocked.bar->OnProgress(ProgressPhase::Write, 1024000, 1024000);  // no time left: shorter
    const std::string text = clocked.out.str();
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    const auto redraws = Redraws(text);
    ASSERT_EQ(redraws.size(), 3u);
    EXPECT_THAT(redraws[1], ::testing::HasSubstr(" left"));
    EXPECT_EQ(redraws[2].find(" left"), std::string::npos);
    EXPECT_EQ(redraws[2].size(), redraws[1].size()) << "the longer line shows through";
}

// A phase that fails part-way leaves its bar unfinished; the run's next line
// must not be glued onto it. On a terminal stdout and stderr share the
// screen, so one stream stands for both.
TEST(ProgressBar, LineAfterAPartialBarStartsOnAFreshLine) {
    std::ostringstream terminal;
    ProgressBar bar(terminal, ProgressBar::Style::Bar);
    cli::LineView view(0, terminal, terminal, /*quiet=*/false, &bar);
    bar.OnProgress(ProgressPhase::Write, 300, 1000);
    const std::wstring failed = FlashOutcomeText(HACKRF_ERROR_LIBUSB);
    view.SetDlgItemText(IDC_STATIC_STATUS, failed);
    const std::string text = terminal.str();
    const auto status = text.find("Status: " + cli::ToUtf8(failed) + "\n");
    ASSERT_NE(status, std::string::npos) << text;
    ASSERT_GT(status, 0u);
    EXPECT_EQ(text[status - 1], '\n') << text;
    EXPECT_THAT(text.substr(0, status), ::testing::HasSubstr(" 30%"));
}

}  // namespace
}  // namespace vantrel::test
