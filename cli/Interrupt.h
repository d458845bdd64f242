#pragma once

#include <atomic>
#include <csignal>

#include "Progress.h"

namespace vantrel::cli {

// While alive, Ctrl-C (SIGINT) no longer ends the process: it sets a flag
// that the flash writer reads between requests, so an erase or a write stops
// at a request boundary and the command can say what state the flash is in.
// A download reads it through StoppableProgress and ends at once.
// The previous handling comes back when the guard goes.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    const std::atomic<bool>* Flag() const;
    bool Interrupted() const;

private:
    struct sigaction previous_ {};
};

// Passes progress on to a display (none under --quiet) and asks the core to
// stop once the flag is set.
class StoppableProgress : public ProgressObserver {
public:
    StoppableProgress(ProgressObserver* display, const std::atomic<bool>* stop)
        : display_(display), stop_(stop) {}

    void OnProgress(ProgressPhase phase, std::uint64_t done, std::uint64_t total) override {
        if (display_ != nullptr) display_->OnProgress(phase, done, total);
    }
    bool StopRequested() override { return stop_->load(); }

private:
    ProgressObserver* display_;
    const std::atomic<bool>* stop_;
};

}  // namespace vantrel::cli
