#pragma once

#include <ostream>

namespace vantrel::cli {

// Where the command line writes, and what it knows of its terminal. The
// flash writer's fixed console lines still go to the process's stdout and
// stderr.
struct CliStreams {
    std::ostream& out;
    std::ostream& err;
    bool err_is_terminal = false;  // draw progress bars rather than plain lines
    bool err_escapes = true;       // the terminal takes escape sequences (not TERM=dumb, NO_COLOR)
    int err_columns = 80;          // the terminal's width
    // This program, which `flash --all` runs once per HackRF; null where the
    // commands run inside another program (the tests).
    const char* executable = nullptr;
};

// Parses the arguments, runs one command and returns the process exit code.
int Run(int argc, const char* const* argv, CliStreams& streams);

}  // namespace vantrel::cli
