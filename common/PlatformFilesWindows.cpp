#include "PlatformFiles.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>

namespace vantrel {

namespace {

// errno for the Windows error of the last call, for the callers' messages.
int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return EACCES;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS: return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_WRITE_PROTECT: return EROFS;
        default: return EIO;
    }
}

}  // namespace

int OpenFile(const std::string& path, OpenMode mode) {
    // Binary always: a text-mode descriptor would turn LF into CR LF and stop at 0x1A.
    constexpr int kAlways = O_BINARY | O_NOINHERIT;
    switch (mode) {
        case OpenMode::Read:
        case OpenMode::ProbeRead: return ::_open(path.c_str(), O_RDONLY | kAlways);
        case OpenMode::Write:
        case OpenMode::ProbeWrite: return ::_open(path.c_str(), O_WRONLY | kAlways);
        case OpenMode::ProbeReadWrite: return ::_open(path.c_str(), O_RDWR | kAlways);
        case OpenMode::CreateNew:
            return ::_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | kAlways, _S_IREAD | _S_IWRITE);
    }
    return -1;
}

bool IsRegularFile(int fd) {
    struct _stat64 status {};
    return ::_fstat64(fd, &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG;
}

bool TruncateFile(int fd, std::uint64_t length) {
    const int error = ::_chsize_s(fd, static_cast<__int64>(length));
    if (error != 0) errno = error;
    return error == 0;
}

bool SyncFile(int fd) {
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) return false;
    if (::FlushFileBuffers(handle)) return true;
    errno = ErrnoOf(::GetLastError());
    return false;
}

// NTFS journals the rename itself; a folder cannot be opened to sync it.
bool SyncFolderOf(const std::string&) { return true; }

bool RenameOver(const std::string& from, const std::string& to) {
    if (::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    errno = ErrnoOf(::GetLastError());
    return false;
}

const char* PathSeparators() { return "/\\"; }

std::string UserSettingsFolder() {
    PWSTR wide = nullptr;
    std::string folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &wide))) {
        // In the narrow code page that the C runtime's file calls take.
        const int n = ::WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
        if (n > 1) {
            folder.resize(static_cast<std::size_t>(n - 1));
            ::WideCharToMultiByte(CP_ACP, 0, wide, -1, folder.data(), n, nullptr, nullptr);
            folder += "\\Vantrel";
        }
    }
    ::CoTaskMemFree(wide);
    return folder;
}

std::uint64_t ProcessId() { return ::GetCurrentProcessId(); }

}  // namespace vantrel
