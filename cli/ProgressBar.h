#pragma once

#include <cstdint>
#include <ostream>

#include "Progress.h"

namespace vantrel::cli {

// Draws the core's progress reports on stderr: a bar redrawn in place on a
// terminal, or a few plain milestone lines (start, every quarter, done) when
// stderr goes to a file or a pipe.
class ProgressBar : public ProgressObserver {
public:
    enum class Style { Bar, Milestones };

    ProgressBar(std::ostream& out, Style style) : out_(out), style_(style) {}
    ~ProgressBar() override { Finish(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void OnProgress(ProgressPhase phase, std::uint64_t done, std::uint64_t total) override;

    // Ends a bar left open (a phase that stopped before its end).
    void Finish();

private:
    void Begin(ProgressPhase phase, std::uint64_t total);
    void Draw(std::uint64_t done, std::uint64_t total);
    void Milestone(std::uint64_t done, std::uint64_t total);

    std::ostream& out_;
    Style style_;
    bool active_ = false;
    bool announced_total_ = false;
    ProgressPhase phase_ = ProgressPhase::Download;
    std::uint64_t last_done_ = 0;
    int last_permille_ = -1;  // bar: last drawn position
    int last_quarter_ = -1;   // milestones: last quarter reported
};

// The word shown for a phase.
const char* PhaseName(ProgressPhase phase);

}  // namespace vantrel::cli
