#include "Interrupt.h"

namespace vantrel::cli {

namespace {

std::atomic<bool> g_interrupted{false};
std::atomic<int> g_signal{0};
int g_depth = 0;  // guards alive; only the command's thread makes them
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");
static_assert(std::atomic<int>::is_always_lock_free, "the signal is noted from a signal handler");

}  // namespace

void NoteStop(int number, const char* line, std::size_t length) {
    int none = 0;
    g_signal.compare_exchange_strong(none, number);
    if (g_interrupted.exchange(true)) return;  // said once is enough
    WriteStopLine(line, length);
}

InterruptGuard::InterruptGuard() {
    if (g_depth++ > 0) return;
    outermost_ = true;
    g_interrupted.store(false);
    g_signal.store(0);
    InstallStopHandling();
}

InterruptGuard::~InterruptGuard() {
    --g_depth;
    if (outermost_) RestoreStopHandling();
}

const std::atomic<bool>* InterruptGuard::Flag() const { return &g_interrupted; }

bool InterruptGuard::Interrupted() const { return g_interrupted.load(); }

int InterruptGuard::Signal() const { return g_signal.load(); }

int StopSignal() { return g_signal.load(); }

}  // namespace vantrel::cli
