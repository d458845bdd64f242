#include <windows.h>

#include <csignal>

#include "Interrupt.h"

namespace vantrel::cli {

namespace {

// Set while a guard is alive; a closing console waits on it (Windows ends the
// process once the handler returns, and at the latest after about 5 s).
HANDLE g_released = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    static const char kInterrupt[] = "\nvantrel-cli: Ctrl-C: stopping at the next safe point.\n";
    static const char kBreak[] = "\nvantrel-cli: Ctrl-Break: stopping at the next safe point.\n";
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

void InstallStopHandling() {
    if (g_released == nullptr) g_released = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (g_released != nullptr) ::ResetEvent(g_released);
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void RestoreStopHandling() {
    ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    if (g_released != nullptr) ::SetEvent(g_released);
}

}  // namespace vantrel::cli
