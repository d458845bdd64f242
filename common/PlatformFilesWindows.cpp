#include "PlatformFiles.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "Utf16Windows.h"
#include "WorkingDirectory.h"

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
        case OpenMode::ProbeRead:
        case OpenMode::ProbeReadNoFollow: return ::_wopen(WidePath(path).c_str(), O_RDONLY | kAlways);
        case OpenMode::Write:
        case OpenMode::ProbeWrite: return ::_wopen(WidePath(path).c_str(), O_WRONLY | kAlways);
        case OpenMode::ProbeReadWrite: return ::_wopen(WidePath(path).c_str(), O_RDWR | kAlways);
        case OpenMode::CreateNew:
            return ::_wopen(WidePath(path).c_str(), O_RDWR | O_CREAT | O_EXCL | kAlways, _S_IREAD | _S_IWRITE);
    }
    return -1;
}

bool IsRegularFile(int fd, std::uint64_t* size) {
    struct _stat64 status {};
    if (::_fstat64(fd, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) return false;
    if (size != nullptr) *size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

PathKind KindOf(const std::string& path, bool follow, std::uint64_t* size) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data)) {
        const DWORD error = ::GetLastError();
        errno = ErrnoOf(error);
        return errno == ENOENT ? PathKind::Missing : PathKind::Unknown;
    }
    // A link or a junction: what it names is not looked at unless asked.
    if (!follow && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return PathKind::Other;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::Folder;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) return PathKind::Other;
    if (size != nullptr)
        *size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return PathKind::RegularFile;
}

bool MakeFolder(const std::string& path) {
    if (::CreateDirectoryW(WidePath(path).c_str(), nullptr)) return true;
    errno = ErrnoOf(::GetLastError());
    return false;
}

bool MayWriteInFolder(const std::string& folder) {
    // Windows keeps the rights in the folder's ACL, which only an attempt
    // tells; a read-only attribute on a folder does not stop new files.
    return ::_waccess(WidePath(folder).c_str(), 0) == 0;
}

namespace {

// The root of the volume that holds `folder` ("E:\\", or a mount point).
bool VolumeRoot(const std::string& folder, std::wstring& root) {
    wchar_t buffer[MAX_PATH + 1];
    if (!::GetVolumePathNameW(WidePath(folder).c_str(), buffer, MAX_PATH + 1)) {
        errno = ErrnoOf(::GetLastError());
        return false;
    }
    root = buffer;
    return true;
}

}  // namespace

bool FreeSpaceOf(const std::string& folder, std::uint64_t& available, std::uint64_t& unit) {
    ULARGE_INTEGER free_to_caller{};
    std::wstring root;
    DWORD sectors_per_cluster = 0, bytes_per_sector = 0, free_clusters = 0, clusters = 0;
    if (!::GetDiskFreeSpaceExW(WidePath(folder).c_str(), &free_to_caller, nullptr, nullptr)) {
        errno = ErrnoOf(::GetLastError());
        return false;
    }
    available = free_to_caller.QuadPart;
    unit = 4096;  // when the cluster size cannot be read: NTFS's and exFAT's usual one
    if (VolumeRoot(folder, root) &&
        ::GetDiskFreeSpaceW(root.c_str(), &sectors_per_cluster, &bytes_per_sector, &free_clusters,
                            &clusters) &&
        sectors_per_cluster * bytes_per_sector != 0)
        unit = static_cast<std::uint64_t>(sectors_per_cluster) * bytes_per_sector;
    return true;
}

long FileSystemTypeOf(const std::string& folder) {
    std::wstring root;
    wchar_t name[MAX_PATH + 1] = L"";
    if (!VolumeRoot(folder, root) ||
        !::GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, name, MAX_PATH + 1))
        return 0;
    // Windows names its file systems; the callers know Linux's numbers.
    if (std::wcscmp(name, L"FAT") == 0 || std::wcscmp(name, L"FAT32") == 0) return 0x4d44;
    if (::_wcsicmp(name, L"exFAT") == 0) return 0x2011BAB0;
    if (std::wcscmp(name, L"NTFS") == 0) return 0x5346544E;
    return 0;
}

// Flushing a whole volume needs an administrator; each file is flushed as
// it is closed instead (TemporaryFile).
bool SyncsWholeFileSystem() { return false; }

bool SyncFileSystemOf(const std::string&) { return true; }

std::int64_t StreamLength(std::FILE* file) {
    if (::_fseeki64(file, 0, SEEK_END) != 0) return -1;
    const __int64 length = ::_ftelli64(file);
    std::rewind(file);
    return length;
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
    if (::MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    errno = ErrnoOf(::GetLastError());
    return false;
}

// Without MOVEFILE_REPLACE_EXISTING the move fails on a name that is taken.
bool RenameNew(const std::string& from, const std::string& to) {
    if (::MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    errno = ErrnoOf(::GetLastError());
    return false;
}

const char* PathSeparators() { return "/\\"; }

namespace {

// A known folder with "\\Vantrel" after it; empty when Windows names none.
std::string KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR wide = nullptr;
    std::string folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &wide))) {
        folder = Utf8Of(wide);
        if (!folder.empty()) folder += "\\Vantrel";
    }
    ::CoTaskMemFree(wide);
    return folder;
}

}  // namespace

std::string UserSettingsFolder() { return KnownFolder(FOLDERID_RoamingAppData); }

std::string UserCacheFolder() { return KnownFolder(FOLDERID_LocalAppData); }

// 2: the right to write; the read-only attribute denies it.
bool MayWriteFile(const std::string& path) { return ::_waccess(WidePath(path).c_str(), 2) == 0; }

bool RemoveFile(const std::string& path) {
    if (::DeleteFileW(WidePath(path).c_str())) return true;
    errno = ErrnoOf(::GetLastError());
    return false;
}

std::optional<std::string> WorkingDirectory() {
    // Whatever its length: Windows tells the size it needs.
    const DWORD n = ::GetCurrentDirectoryW(0, nullptr);
    if (n == 0) return std::nullopt;
    std::wstring buffer(n, L'\0');
    const DWORD written = ::GetCurrentDirectoryW(n, buffer.data());
    if (written == 0 || written >= n) return std::nullopt;
    return Utf8Of(buffer.data(), static_cast<int>(written));
}

std::uint64_t ProcessId() { return ::GetCurrentProcessId(); }

}  // namespace vantrel
