#pragma once

// The few file-system calls whose spelling differs between POSIX and Windows;
// PlatformFilesPosix.cpp or PlatformFilesWindows.cpp, as CMake picks.

#include <cstdint>
#include <cstdio>
#include <string>

namespace vantrel {

enum class OpenMode {
    Read,          // an existing file, to read
    ProbeRead,     // the same, but never waiting on a FIFO or a device
    Write,         // an existing file, to write over (nothing is truncated)
    ProbeWrite,    // the same, but never waiting on a FIFO or a device
    ProbeReadWrite,
    ProbeReadNoFollow,  // ProbeRead, failing on a symbolic link where there are any
    CreateNew,     // read and write a new file; fails when the name exists
};

// A descriptor of `path` (-1 with errno): binary, and not inherited by
// child processes. A new file gets 0666 less the umask.
int OpenFile(const std::string& path, OpenMode mode);

// Whether the open descriptor names a regular file; its size in `size`.
bool IsRegularFile(int fd, std::uint64_t* size = nullptr);

enum class PathKind { Missing, Folder, RegularFile, Other, Unknown };

// What `path` names: a symbolic link (a reparse point on Windows) is Other
// unless `follow`. Missing when the name is not there; Unknown with errno
// when it cannot be told. A regular file's size goes to `size`.
PathKind KindOf(const std::string& path, bool follow, std::uint64_t* size = nullptr);

// Makes one folder (0777 less the umask); false with errno (EEXIST when the
// name is taken).
bool MakeFolder(const std::string& path);

// Whether this user may make and remove names in `folder` (access W_OK|X_OK);
// false with errno.
bool MayWriteInFolder(const std::string& folder);

// The free space for this user on the file system of `folder`, and its
// allocation unit (a file takes whole units); false with errno.
bool FreeSpaceOf(const std::string& folder, std::uint64_t& available, std::uint64_t& unit);

// The kind of the file system that holds `folder`, as Linux's statfs numbers
// it (0x4d44 for FAT, 0x2011BAB0 for exFAT); 0 when it cannot be told.
long FileSystemTypeOf(const std::string& folder);

// Whether SyncFileSystemOf puts every written file on the disk at once, so
// that the files need not each be synced; where it cannot (Windows needs an
// administrator for that), each file is flushed as it is closed.
bool SyncsWholeFileSystem();

// Puts the written data of the whole file system that holds `folder` on the
// disk (syncfs); true and nothing to do where SyncsWholeFileSystem() is false.
bool SyncFileSystemOf(const std::string& folder);

// The length of an open stream, found by seeking to its end, which leaves
// it at its start again; -1 when it cannot be told. 64 bits on Windows too,
// where ftell's long has 32.
std::int64_t StreamLength(std::FILE* file);

// Cuts the file to `length` bytes.
bool TruncateFile(int fd, std::uint64_t length);

// Puts the file's bytes on the disk (fsync, FlushFileBuffers).
bool SyncFile(int fd);

// Syncs the folder that holds `path`, so that a rename into it survives a
// power cut; where folders cannot be synced (Windows) there is nothing to do.
bool SyncFolderOf(const std::string& path);

// Renames `from` over `to`, replacing a file that has that name.
bool RenameOver(const std::string& from, const std::string& to);

// Renames `from` to `to` only when nothing has that name, in one step that
// another process cannot come between; false with errno EEXIST when the
// name is taken (a link of that name too, even one that points nowhere).
bool RenameNew(const std::string& from, const std::string& to);

// The characters that separate a path's parts: '/', and on Windows '\' too.
const char* PathSeparators();

// Whether this user may write the file `path` (access W_OK).
bool MayWriteFile(const std::string& path);

// Removes a file's name; false with errno.
bool RemoveFile(const std::string& path);

// The user's folder for Vantrel's settings: $XDG_CONFIG_HOME/vantrel (else
// ~/.config/vantrel), on Windows %APPDATA%\Vantrel. Empty when unknown.
std::string UserSettingsFolder();

// The user's folder for Vantrel's cached downloads: $XDG_CACHE_HOME/vantrel
// (else ~/.cache/vantrel), on Windows %LOCALAPPDATA%\Vantrel. Empty when unknown.
std::string UserCacheFolder();

// This process's id.
std::uint64_t ProcessId();

}  // namespace vantrel
