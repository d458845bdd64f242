#pragma once

// What the dialog makes of a run's progress reports: the Status line's text
// for each long phase, shown at a pace the eye can follow, and a chance for
// the window to repaint between the run's steps.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Progress.h"

// The Status line while a phase lasts: "Downloading… 45 %" (the bytes so far
// while no length is known), "Erasing…", "Writing… 45 %", "Verifying… 45 %".
// Nothing for the phases a dialog run does not have.
std::optional<std::wstring> ProgressText(vantrel::ProgressPhase phase, std::uint64_t done,
                                         std::uint64_t total);

// The observer the dialog hands to a run, for downloads and the flash alike.
// Every report reaches the watcher given at construction (if any) after the
// dialog has dealt with it.
class RunProgress : public vantrel::ProgressObserver {
public:
    using Clock = std::chrono::steady_clock;
    // A phase's first text shows at once, later ones at most this often.
    static constexpr Clock::duration kTextInterval = std::chrono::milliseconds(100);
    // Often enough for the window to look alive and for the window manager's
    // pings, seldom enough to cost the run nothing.
    static constexpr Clock::duration kRepaintInterval = std::chrono::milliseconds(25);

    struct Screen {
        std::function<void(const std::wstring&)> show;  // puts a text on the Status line
        std::function<void()> repaint;                  // lets the window catch up
        std::function<Clock::time_point()> now = [] { return Clock::now(); };
    };

    RunProgress(Screen screen, vantrel::ProgressObserver* watcher);

    void OnProgress(vantrel::ProgressPhase phase, std::uint64_t done, std::uint64_t total) override;
    // The downloader asks this about once a second even while nothing
    // arrives, so a stalled server still leaves the window painting. The
    // dialog never stops a run; a watcher may.
    bool StopRequested() override;

private:
    void Repaint(Clock::time_point now, bool force);

    Screen m_screen;
    vantrel::ProgressObserver* m_watcher;
    std::optional<vantrel::ProgressPhase> m_phase;
    std::wstring m_shown;
    Clock::time_point m_shownAt{};
    Clock::time_point m_repaintedAt{};
};
