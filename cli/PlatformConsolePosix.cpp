/*
 * Asks stderr, not stdout, about the terminal, so redirected output changes nothing; the program's
 * path relies on Linux's /proc.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "PlatformConsole.h"

namespace vantrel::cli {

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

int ConsoleColumns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 0;
}

const char* ExecutablePath() { return "/proc/self/exe"; }

}  // namespace vantrel::cli
