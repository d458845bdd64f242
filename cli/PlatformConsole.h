#pragma once

// What the command line asks of its platform: the terminal, its own path and
// how a user gets the right to open a HackRF. PlatformConsolePosix.cpp or
// PlatformConsoleWindows.cpp, as CMake picks.

namespace vantrel::cli {

// Whether stderr is a terminal (a console on Windows).
bool StderrIsTerminal();

// The width of stderr's terminal in columns; 0 when it has none.
int ConsoleColumns();

// This program's own path, for starting copies of it (flash --all).
const char* ExecutablePath();

// The steps that let this user open a HackRF that is on the bus.
const char* PermissionFixText();

}  // namespace vantrel::cli
