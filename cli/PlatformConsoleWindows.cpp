/*
 * Answers the console questions through stderr's handle and finds the program's path as UTF-8.
 */
#include <windows.h>

#include <string>
#include <vector>

#include "PlatformConsole.h"
#include "Utf16Windows.h"

namespace vantrel::cli {

bool StderrIsTerminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int ConsoleColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
    // The window's edges are inclusive: Left 0 and Right 119 make 120 columns.
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? columns : 0;
}

const char* ExecutablePath() {
    // Grown until the path fits; kept for the whole run.
    static const std::string path = [] {
        std::wstring buffer(MAX_PATH, L'\0');
        for (;;) {
            const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
            if (n == 0) return std::string("vantrel-cli.exe");
            // A truncated path returns the full buffer size, so only a smaller count proves that
            // it fitted; otherwise 260 characters become 520, and so on.
            if (n < buffer.size()) return vantrel::Utf8Of(buffer.data(), static_cast<int>(n));
            buffer.resize(buffer.size() * 2);
        }
    }();
    return path.c_str();
}

}  // namespace vantrel::cli
