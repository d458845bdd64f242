#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>

#include "RegularFilePlatform.h"
#include "Utf16Windows.h"

namespace vantrel {

namespace {

// Windows has no FIFOs or sockets in its file system; what else a name can
// be is a folder or a device (NUL, CON, COM1, \\.\PhysicalDrive0).
FileKind KindOfMode(unsigned short mode) {
    switch (mode & _S_IFMT) {
        case _S_IFREG: return FileKind::Regular;
        case _S_IFDIR: return FileKind::Directory;
        case _S_IFCHR: return FileKind::CharacterDevice;
        default: return FileKind::Other;
    }
}

bool IsLink(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

FileKind KindAt(const std::string& path, Links links) {
    if (links == Links::Refuse && IsLink(path)) return FileKind::SymbolicLink;
    struct _stat64 status {};
    return ::_wstat64(WidePath(path).c_str(), &status) == 0 ? KindOfMode(status.st_mode) : FileKind::Regular;
}

// Opening a file never waits here; a link is refused before the open.
int OpenWithoutWaiting(const std::string& path, FileAccess access, Links, FileKind&) {
    // Binary always: a text-mode descriptor would turn LF into CR LF and stop at 0x1A.
    int flags = O_BINARY | O_NOINHERIT;
    switch (access) {
        case FileAccess::Read: flags |= O_RDONLY; break;
        case FileAccess::Write: flags |= O_WRONLY; break;
        case FileAccess::ReadWrite: flags |= O_RDWR; break;
    }
    return ::_wopen(WidePath(path).c_str(), flags);
}

bool StatusOf(int fd, OpenFileStatus& status) {
    struct _stat64 s {};
    if (::_fstat64(fd, &s) != 0) return false;
    status.kind = KindOfMode(s.st_mode);
    status.size = static_cast<std::uint64_t>(s.st_size);
    BY_HANDLE_FILE_INFORMATION information{};
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(handle, &information))
        status.names = information.nNumberOfLinks;
    return true;
}

void WaitAgain(int) {}

bool ReadFileAt(int fd, void* out, std::size_t length, std::uint64_t offset) {
    if (::_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) return false;
    auto* to = static_cast<unsigned char*>(out);
    while (length > 0) {
        const unsigned want = length > (1u << 30) ? (1u << 30) : static_cast<unsigned>(length);
        const int n = ::_read(fd, to, want);
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        to += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace vantrel
