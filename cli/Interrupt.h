#pragma once

#include <atomic>
#include <csignal>

namespace vantrel::cli {

// While alive, Ctrl-C (SIGINT) no longer ends the process: it sets a flag
// that the flash writer reads between requests, so an erase or a write stops
// at a request boundary and the command can say what state the flash is in.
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

}  // namespace vantrel::cli
