#pragma once

#include <ostream>

namespace vantrel::cli {

// Where the command line writes. The flash writer's fixed console lines still
// go to the process's stdout and stderr.
struct CliStreams {
    std::ostream& out;
    std::ostream& err;
    bool err_is_terminal = false;  // draw progress bars rather than milestone lines
};

// Parses the arguments, runs one command and returns the process exit code.
int Run(int argc, const char* const* argv, CliStreams& streams);

}  // namespace vantrel::cli
