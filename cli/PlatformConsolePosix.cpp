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

const char* PermissionFixText() {
    return "A HackRF is attached, but this user may not open it. To fix that:\n"
           "  1. Install Debian's libhackrf0 package, which ships the udev rule\n"
           "     /lib/udev/rules.d/60-libhackrf0.rules (sudo apt install libhackrf0).\n"
           "  2. Join the plugdev group: sudo usermod -aG plugdev $USER, then log out and in.\n"
           "  3. Unplug the HackRF and plug it in again.\n";
}

}  // namespace vantrel::cli
