#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "Progress.h"

namespace vantrel::cli {

// Draws the core's progress reports on stderr: a bar redrawn in place on a
// terminal, or a few plain lines (start, every quarter, done or failed) when
// stderr goes to a file or a pipe.
//
// The bar fits the terminal's width, is redrawn at most ten times a second
// (and always at the end of a phase) so that a slow link is not flooded,
// and shows the rate and the time left. Without escapes (TERM=dumb,
// NO_COLOR) it clears what a longer line left with spaces instead of ESC[K.
// Downloads are named by their file and what it is (digest, image, archive).
class ProgressBar : public ProgressObserver {
public:
    enum class Style { Bar, Milestones };
    using Clock = std::chrono::steady_clock;

    struct Settings {
        bool escapes = true;   // the bar may end its line with ESC[K
        int columns = 80;      // the terminal's width
        // Set once the user asked to stop: an unfinished phase then ends as
        // "stopped" rather than "failed".
        const std::atomic<bool>* stop = nullptr;
        std::function<Clock::time_point()> clock;  // null: the steady clock
    };

    ProgressBar(std::ostream& out, Style style) : ProgressBar(out, style, Settings{}) {}
    ProgressBar(std::ostream& out, Style style, Settings settings);
    ~ProgressBar() override { Finish(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void OnProgress(ProgressPhase phase, std::uint64_t done, std::uint64_t total) override;
    void OnTransferBegin(const std::string& url) override;
    void OnTransferEnd(int curl_code, long http_status) override;

    // Ends a phase left open (one that stopped before its end).
    void Finish();

private:
    void Begin(ProgressPhase phase, std::uint64_t total, const std::string& url);
    void Draw(bool force);
    void Milestone();
    void End(const std::string& outcome);
    std::string Label() const;
    double Rate() const;  // bytes a second so far; 0 while unknown
    Clock::time_point Now() const;

    std::ostream& out_;
    Style style_;
    Settings settings_;
    bool active_ = false;
    ProgressPhase phase_ = ProgressPhase::Download;
    std::string file_;  // a download's file name
    std::string kind_;  // "digest", "image", "archive", or empty
    std::uint64_t done_ = 0;
    std::uint64_t total_ = 0;
    Clock::time_point started_{};
    Clock::time_point drawn_at_{};
    bool drawn_ = false;        // bar: something of this phase is on the screen
    bool pending_ = false;      // bar: a report not drawn yet
    std::size_t drawn_width_ = 0;
    int last_quarter_ = -1;     // milestones: last quarter reported
};

// The word shown for a phase.
const char* PhaseName(ProgressPhase phase);

}  // namespace vantrel::cli
