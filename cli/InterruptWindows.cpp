#include <windows.h>

#include <csignal>
#include <string>
#include <thread>

#include "Interrupt.h"

namespace vantrel::cli {

namespace {

// Set while a guard is alive; a closing console waits on it (Windows ends the
// process once the handler returns, and at the latest after about 5 s).
HANDLE g_released = nullptr;

const char kBreak[] = "\nvantrel-cli: Ctrl-Break: stopping at the next safe point.\n";

// A stop passed on by a parent through the named event, and the end of the
// guard, which ends the watch.
HANDLE g_passed_on = nullptr;
HANDLE g_watch_over = nullptr;
std::thread g_watcher;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    static const char kInterrupt[] = "\nvantrel-cli: Ctrl-C: stopping at the next safe point.\n";
    static const char kClose[] = "\nvantrel-cli: console closed: stopping at the next safe point.\n";
    switch (event) {
        case CTRL_C_EVENT: NoteStop(SIGINT, kInterrupt, sizeof(kInterrupt) - 1); return TRUE;
        case CTRL_BREAK_EVENT: NoteStop(SIGINT, kBreak, sizeof(kBreak) - 1); return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            NoteStop(SIGTERM, kClose, sizeof(kClose) - 1);
            if (g_released != nullptr) ::WaitForSingleObject(g_released, 4500);
            return TRUE;
        default: return FALSE;
    }
}

}  // namespace

void WriteStopLine(const char* line, std::size_t length) {
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(length), &written, nullptr);
}

std::string PassedOnStopEventName(unsigned long process_id) {
    return "vantrel-cli-stop-" + std::to_string(process_id);
}

void InstallStopHandling() {
    if (g_released == nullptr) g_released = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (g_released != nullptr) ::ResetEvent(g_released);
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    // Made here or by the parent, whichever comes first: one event either way.
    g_passed_on = ::CreateEventA(nullptr, TRUE, FALSE, PassedOnStopEventName(::GetCurrentProcessId()).c_str());
    g_watch_over = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (g_passed_on != nullptr && g_watch_over != nullptr) {
        g_watcher = std::thread([] {
            const HANDLE events[2] = {g_passed_on, g_watch_over};
            if (::WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0)
                NoteStop(SIGINT, kBreak, sizeof(kBreak) - 1);
        });
    }
}

void RestoreStopHandling() {
    ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    if (g_watcher.joinable()) {
        ::SetEvent(g_watch_over);
        g_watcher.join();
    }
    for (HANDLE* event : {&g_passed_on, &g_watch_over}) {
        if (*event != nullptr) ::CloseHandle(*event);
        *event = nullptr;
    }
    if (g_released != nullptr) ::SetEvent(g_released);
}

}  // namespace vantrel::cli
