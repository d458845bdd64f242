#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "RegularFile.h"

namespace vantrel {

// The bytes of a small file that the user names (the settings file, a
// catalogue), or why there are none.
struct WholeFile {
    bool read = false;
    int error = 0;                      // errno of a failed open or read
    FileKind kind = FileKind::Regular;  // anything else was refused unopened
    std::uint64_t size = 0;             // a file over the limit: its size
    bool too_large = false;
    std::size_t limit = 0;  // the most that is read
    bool opened = false;    // the open worked; the read or the size did not
    std::string bytes;

    // No such file (or no such folder on the way to it).
    bool Missing() const;
    // Why nothing was read: "cannot be opened: Permission denied", "a FIFO,
    // not a regular file", "70000 bytes long; at most 65536 are read".
    std::string Problem() const;
};

// Reads the whole of `path` when it is a regular file of at most `limit`
// bytes. Opened as OpenRegularFile opens it, so a FIFO, a device, a socket
// or a directory is refused by its kind at once, never waited on.
WholeFile ReadWholeFile(const std::string& path, std::size_t limit);

}  // namespace vantrel
