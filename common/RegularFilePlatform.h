#pragma once

// The system's part of OpenRegularFile (RegularFilePosix.cpp or
// RegularFileWindows.cpp, as CMake picks); RegularFile.cpp holds the checks
// that are the same everywhere.

#include <cstdint>
#include <string>

#include "RegularFile.h"

namespace vantrel {

// What `path` names without opening it; Regular also when it names nothing,
// which the open itself reports.
FileKind KindAt(const std::string& path, Links links);

// A descriptor of `path` opened for `access` without waiting (on a FIFO or a
// device that the path came to name meanwhile); -1 with errno. When a
// refused symbolic link failed the open, `kind` is SymbolicLink and errno
// EINVAL.
int OpenWithoutWaiting(const std::string& path, FileAccess access, Links links, FileKind& kind);

// What the open descriptor is, its size and its hard links.
struct OpenFileStatus {
    FileKind kind = FileKind::Other;
    std::uint64_t size = 0;
    std::uint64_t names = 1;
};

// The open descriptor's status; false with errno.
bool StatusOf(int fd, OpenFileStatus& status);

// Makes reads and writes of a regular file's descriptor wait again, where
// OpenWithoutWaiting made them not.
void WaitAgain(int fd);

}  // namespace vantrel
