#pragma once

// Windows only (PipedProcessWindows.cpp): a program started with
// CreateProcess, its stdout and stderr on pipes whose read ends the caller
// holds, for the command line's child processes and the Windows tests.

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel {

struct PipedProcess {
    bool started = false;
    unsigned long error = 0;   // GetLastError() when it could not be started
    std::intptr_t process = 0;  // the process's HANDLE, to wait on and close
    unsigned long id = 0;
    std::intptr_t out = 0;      // the read ends of its stdout and stderr (HANDLEs)
    std::intptr_t err = 0;
};

// Starts argv[0] (a path) with the arguments argv[1..], its stdin this
// process's. `environment` is a block of NAME=VALUE entries, each ending in
// a NUL, with one NUL more at the end; empty for this process's own. With
// `own_process_group` a Ctrl-C in the console passes it by; a Ctrl-Break
// sent to its id reaches it.
PipedProcess StartPiped(const std::vector<std::string>& argv, const std::string& environment,
                        bool own_process_group);

// One argument as the C runtime's command-line parser reads it back: quoted
// when it holds a blank or a quote, backslashes doubled before a quote.
std::string QuotedArgument(const std::string& argument);

}  // namespace vantrel
