// The progress display: a bar redrawn in place on a terminal, milestone
// lines otherwise; a transfer that starts over gets a display of its own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libhackrf/hackrf.h>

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
    EXPECT_EQ(Lines(out.str()),
              (std::vector<std::string>{"Writing 1000 bytes...", "Writing: 25%", "Writing: 50%",
                                        "Writing: 75%", "Writing: done", "Verifying 1000 bytes...",
                                        "Verifying: 50%"}));
}

TEST(ProgressBar, SecondDownloadStartsOverAndLateLengthIsAnnounced) {
    std::ostringstream out;
    ProgressBar bar(out, ProgressBar::Style::Milestones);
    bar.OnProgress(ProgressPhase::Download, 32, 32);   // the digest file
    bar.OnProgress(ProgressPhase::Download, 0, 0);     // the image, length not known yet
    bar.OnProgress(ProgressPhase::Download, 100, 400);
    bar.OnProgress(ProgressPhase::Download, 400, 400);
    EXPECT_EQ(Lines(out.str()),
              (std::vector<std::string>{"Downloading 32 bytes...", "Downloading: done", "Downloading...",
                                        "Downloading: 400 bytes", "Downloading: 25%",
                                        "Downloading: done"}));
}

TEST(ProgressBar, BarRedrawsInPlaceAndEndsItsLine) {
    std::ostringstream out;
    ProgressBar bar(out, ProgressBar::Style::Bar);
    bar.OnProgress(ProgressPhase::Erase, 3000, 6000);
    bar.OnProgress(ProgressPhase::Erase, 6000, 6000);
    const std::string text = out.str();
    EXPECT_NE(text.find("\rErasing     [###############               ]  50%"), std::string::npos) << text;
    EXPECT_NE(text.find("100%"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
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
