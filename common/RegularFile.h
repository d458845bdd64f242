#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "FileHandle.h"

namespace vantrel {

// What a path names, for the refusal of anything but a regular file.
enum class FileKind {
    Regular,
    Directory,
    Fifo,
    CharacterDevice,
    BlockDevice,
    Socket,
    SymbolicLink,  // only where links are not followed
    Other,
};

// "a directory", "a FIFO", "a character device", ...: the kind as a message
// names it. "a regular file" for Regular.
const char* FileKindName(FileKind kind);

enum class FileAccess { Read, Write, ReadWrite };
enum class Links {
    Follow,
    Refuse,  // a symbolic link at the path is refused as FileKind::SymbolicLink
};

// An opened file, or why it could not be.
struct OpenedFile {
    FileDescriptor fd;
    int error = 0;                      // errno of a failed open or fstat; 0 otherwise
    FileKind kind = FileKind::Regular;  // what the path named; anything else was refused
    std::uint64_t size = 0;             // opened: the file's size
    std::uint64_t names = 1;            // opened: its hard links, this name among them

    bool Valid() const { return fd.Valid(); }
    bool NotRegular() const { return kind != FileKind::Regular; }
};

// Opens `path` only if it is a regular file (RegularFile.cpp, the system's
// part in RegularFilePlatform.h). A FIFO, a device, a socket or a directory
// is refused before it is opened, so that nothing waits for a writer that never
// comes or wakes a device; the open itself never blocks (O_NONBLOCK, cleared
// again once the descriptor is known to be a regular file's) and checks the
// kind once more, in case the path changed meanwhile. Nothing is created or
// truncated.
OpenedFile OpenRegularFile(const std::string& path, FileAccess access = FileAccess::Read,
                           Links links = Links::Follow);

// The same as a stdio stream in `mode` ("rb", "r+b"); null with errno set
// (EINVAL for a path that is no regular file) and `kind` filled in.
FileHandle OpenRegularStream(const std::string& path, const char* mode, FileKind* kind = nullptr);

// Exactly `length` bytes of the open file from `offset`; false (errno set)
// on an error or an early end.
bool ReadFileAt(int fd, void* out, std::size_t length, std::uint64_t offset);

}  // namespace vantrel
