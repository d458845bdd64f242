#include "Interrupt.h"

#include <unistd.h>

namespace vantrel::cli {

namespace {

std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

void OnInterrupt(int) {
    g_interrupted.store(true);
    static const char kNote[] = "\nInterrupted: stopping at the next safe point.\n";
    // Only async-signal-safe calls here.
    const ssize_t ignored = ::write(STDERR_FILENO, kNote, sizeof(kNote) - 1);
    (void)ignored;
}

}  // namespace

InterruptGuard::InterruptGuard() {
    g_interrupted.store(false);
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previous_);
}

InterruptGuard::~InterruptGuard() { sigaction(SIGINT, &previous_, nullptr); }

const std::atomic<bool>* InterruptGuard::Flag() const { return &g_interrupted; }

bool InterruptGuard::Interrupted() const { return g_interrupted.load(); }

}  // namespace vantrel::cli
