#pragma once

// What the command line asks of its platform: the terminal and its own path. PlatformConsolePosix.cpp or
// PlatformConsoleWindows.cpp, as CMake picks.

namespace vantrel::cli {

// Whether stderr is a terminal (a console on Windows).
bool StderrIsTerminal();

// The width of stderr's terminal in columns; 0 when it has none.
int ConsoleColumns();

// This program's own path, for starting copies of it (flash --all).
const char* ExecutablePath();

}  // namespace vantrel::cli
