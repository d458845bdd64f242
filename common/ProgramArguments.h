#pragma once

// A program's arguments as UTF-8, for both programs' main().
// ProgramArgumentsPosix.cpp or ProgramArgumentsWindows.cpp, as CMake picks.

namespace vantrel {

// `argv` itself on POSIX (the file system's own bytes); on Windows the
// UTF-16 command line's arguments as UTF-8, since main's argv is in the ANSI
// code page and would garble a name outside it. Kept for the whole run, as
// main's argv is.
char** Utf8Arguments(int argc, char** argv);

}  // namespace vantrel
