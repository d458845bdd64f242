#include <signal.h>
#include <unistd.h>

#include <iterator>

#include "Interrupt.h"

namespace vantrel::cli {

namespace {

constexpr int kHandled[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
struct sigaction g_previous[std::size(kHandled)] {};

void OnSignal(int number) {
    static const char kInterrupt[] = "\nvantrel-cli: Ctrl-C: stopping at the next safe point.\n";
    static const char kTerminate[] = "\nvantrel-cli: SIGTERM: stopping at the next safe point.\n";
    static const char kHangUp[] = "\nvantrel-cli: SIGHUP: stopping at the next safe point.\n";
    switch (number) {
        case SIGINT: NoteStop(number, kInterrupt, sizeof(kInterrupt) - 1); break;
        case SIGTERM: NoteStop(number, kTerminate, sizeof(kTerminate) - 1); break;
        default: NoteStop(number, kHangUp, sizeof(kHangUp) - 1); break;
    }
}

}  // namespace

void WriteStopLine(const char* line, std::size_t length) {
    // Only async-signal-safe calls here; a terminal that is gone fails it.
    const ssize_t ignored = ::write(STDERR_FILENO, line, length);
    (void)ignored;
}

void InstallStopHandling() {
    for (std::size_t i = 0; i < std::size(kHandled); ++i) {
        struct sigaction action {};
        action.sa_handler = kHandled[i] == SIGPIPE ? SIG_IGN : OnSignal;
        sigemptyset(&action.sa_mask);
        // The other stop signals wait while one is handled.
        for (int other : kHandled) sigaddset(&action.sa_mask, other);
        action.sa_flags = SA_RESTART;
        sigaction(kHandled[i], &action, &g_previous[i]);
    }
}

void RestoreStopHandling() {
    for (std::size_t i = 0; i < std::size(kHandled); ++i) sigaction(kHandled[i], &g_previous[i], nullptr);
}

}  // namespace vantrel::cli
