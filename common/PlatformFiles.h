#pragma once

// The few file-system calls whose spelling differs between POSIX and Windows;
// PlatformFilesPosix.cpp or PlatformFilesWindows.cpp, as CMake picks.

#include <cstdint>
#include <string>

namespace vantrel {

enum class OpenMode {
    Read,          // an existing file, to read
    ProbeRead,     // the same, but never waiting on a FIFO or a device
    Write,         // an existing file, to write over (nothing is truncated)
    ProbeWrite,    // the same, but never waiting on a FIFO or a device
    ProbeReadWrite,
    CreateNew,     // read and write a new file; fails when the name exists
};

// A descriptor of `path` (-1 with errno): binary, and not inherited by
// child processes. A new file gets 0666 less the umask.
int OpenFile(const std::string& path, OpenMode mode);

// Whether the open descriptor names a regular file.
bool IsRegularFile(int fd);

// Cuts the file to `length` bytes.
bool TruncateFile(int fd, std::uint64_t length);

// Puts the file's bytes on the disk (fsync, FlushFileBuffers).
bool SyncFile(int fd);

// Syncs the folder that holds `path`, so that a rename into it survives a
// power cut; where folders cannot be synced (Windows) there is nothing to do.
bool SyncFolderOf(const std::string& path);

// Renames `from` over `to`, replacing a file that has that name.
bool RenameOver(const std::string& from, const std::string& to);

// The characters that separate a path's parts: '/', and on Windows '\' too.
const char* PathSeparators();

// The user's folder for Vantrel's settings: $XDG_CONFIG_HOME/vantrel (else
// ~/.config/vantrel), on Windows %APPDATA%\Vantrel. Empty when unknown.
std::string UserSettingsFolder();

// This process's id.
std::uint64_t ProcessId();

}  // namespace vantrel
