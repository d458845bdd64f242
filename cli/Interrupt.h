#pragma once

#include <atomic>
#include <csignal>
#include <cstddef>
#include <string>

#include "Progress.h"

namespace vantrel::cli {

// While alive, SIGINT (Ctrl-C), SIGTERM and SIGHUP (a closed terminal or a
// dropped ssh connection) no longer end the process: each sets a flag that
// the flash writer and the reads check between requests and that a download
// reads through StoppableProgress, so the command stops at the next request
// boundary, removes its temporary files and says what state the flash or the
// file is in. SIGPIPE is ignored meanwhile, so that writing to a terminal or
// a pipe that is gone fails quietly instead of ending the process a second
// time. Guards nest: only the outermost one installs and restores the
// handling, and only it clears the flag.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    const std::atomic<bool>* Flag() const;
    bool Interrupted() const;
    // The first signal that arrived, 0 while none has.
    int Signal() const;

private:
    bool outermost_ = false;
};

// The platform's half (InterruptPosix.cpp, InterruptWindows.cpp): the outermost
// guard installs the handling and restores what was there before; each stop
// that arrives is handed to NoteStop with its number and the line to say.
void InstallStopHandling();
void RestoreStopHandling();
void NoteStop(int number, const char* line, std::size_t length);
// Writes to stderr from a signal handler: no locks, no allocation.
void WriteStopLine(const char* line, std::size_t length);

// Windows: the name of the event through which a parent (flash --all)
// passes a stop on to its child `process_id`, besides a Ctrl-Break, which
// not every console delivers to a process group (wine's does not). The
// child's guard watches it.
std::string PassedOnStopEventName(unsigned long process_id);

// The first stop signal that arrived while a guard is alive, 0 while none has.
int StopSignal();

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
    void OnTransferBegin(const std::string& url) override {
        if (display_ != nullptr) display_->OnTransferBegin(url);
    }
    void OnTransferEnd(int curl_code, long http_status) override {
        if (display_ != nullptr) display_->OnTransferEnd(curl_code, http_status);
    }

private:
    ProgressObserver* display_;
    const std::atomic<bool>* stop_;
};

}  // namespace vantrel::cli
