#include "Interrupt.h"

#include <unistd.h>

namespace vantrel::cli {

namespace {

std::atomic<bool> g_interrupted{false};
std::atomic<int> g_signal{0};
int g_depth = 0;  // guards alive; only the command's thread makes them
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");
static_assert(std::atomic<int>::is_always_lock_free, "the signal is noted from a signal handler");

constexpr int kHandled[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void Note(const char* text, std::size_t length) {
    // Only async-signal-safe calls here; a terminal that is gone fails it.
    const ssize_t ignored = ::write(STDERR_FILENO, text, length);
    (void)ignored;
}

void OnSignal(int number) {
    int none = 0;
    g_signal.compare_exchange_strong(none, number);
    if (g_interrupted.exchange(true)) return;  // said once is enough
    static const char kInterrupt[] = "\nvantrel-cli: Ctrl-C: stopping at the next safe point.\n";
    static const char kTerminate[] = "\nvantrel-cli: SIGTERM: stopping at the next safe point.\n";
    static const char kHangUp[] = "\nvantrel-cli: SIGHUP: stopping at the next safe point.\n";
    switch (number) {
        case SIGINT: Note(kInterrupt, sizeof(kInterrupt) - 1); break;
        case SIGTERM: Note(kTerminate, sizeof(kTerminate) - 1); break;
        default: Note(kHangUp, sizeof(kHangUp) - 1); break;
    }
}

}  // namespace

InterruptGuard::InterruptGuard() {
    if (g_depth++ > 0) return;
    outermost_ = true;
    g_interrupted.store(false);
    g_signal.store(0);
    for (std::size_t i = 0; i < std::size(kHandled); ++i) {
        struct sigaction action {};
        action.sa_handler = kHandled[i] == SIGPIPE ? SIG_IGN : OnSignal;
        sigemptyset(&action.sa_mask);
        // The other stop signals wait while one is handled.
        for (int other : kHandled) sigaddset(&action.sa_mask, other);
        action.sa_flags = SA_RESTART;
        sigaction(kHandled[i], &action, &previous_[i]);
    }
}

InterruptGuard::~InterruptGuard() {
    --g_depth;
    if (!outermost_) return;
    for (std::size_t i = 0; i < std::size(kHandled); ++i) sigaction(kHandled[i], &previous_[i], nullptr);
}

const std::atomic<bool>* InterruptGuard::Flag() const { return &g_interrupted; }

bool InterruptGuard::Interrupted() const { return g_interrupted.load(); }

int InterruptGuard::Signal() const { return g_signal.load(); }

int StopSignal() { return g_signal.load(); }

}  // namespace vantrel::cli
