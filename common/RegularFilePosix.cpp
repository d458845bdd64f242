#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "RegularFilePlatform.h"

namespace vantrel {

namespace {

FileKind KindOfMode(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::Regular;
    if (S_ISDIR(mode)) return FileKind::Directory;
    if (S_ISFIFO(mode)) return FileKind::Fifo;
    if (S_ISCHR(mode)) return FileKind::CharacterDevice;
    if (S_ISBLK(mode)) return FileKind::BlockDevice;
    if (S_ISSOCK(mode)) return FileKind::Socket;
    if (S_ISLNK(mode)) return FileKind::SymbolicLink;
    return FileKind::Other;
}

int OpenFlags(FileAccess access, Links links) {
    int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    switch (access) {
        case FileAccess::Read: flags |= O_RDONLY; break;
        case FileAccess::Write: flags |= O_WRONLY; break;
        case FileAccess::ReadWrite: flags |= O_RDWR; break;
    }
    if (links == Links::Refuse) flags |= O_NOFOLLOW;
    return flags;
}

}  // namespace

FileKind KindAt(const std::string& path, Links links) {
    struct stat status {};
    const int r = links == Links::Follow ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
    return r == 0 ? KindOfMode(status.st_mode) : FileKind::Regular;
}

int OpenWithoutWaiting(const std::string& path, FileAccess access, Links links, FileKind& kind) {
    const int fd = ::open(path.c_str(), OpenFlags(access, links));
    if (fd < 0 && errno == ELOOP && links == Links::Refuse) {
        kind = FileKind::SymbolicLink;
        errno = EINVAL;
    }
    return fd;
}

bool StatusOf(int fd, OpenFileStatus& status) {
    struct stat s {};
    if (::fstat(fd, &s) != 0) return false;
    status.kind = KindOfMode(s.st_mode);
    status.size = static_cast<std::uint64_t>(s.st_size);
    status.names = static_cast<std::uint64_t>(s.st_nlink);
    return true;
}

void WaitAgain(int fd) {
    const int current = ::fcntl(fd, F_GETFL);
    if (current >= 0) ::fcntl(fd, F_SETFL, current & ~O_NONBLOCK);
}

bool ReadFileAt(int fd, void* out, std::size_t length, std::uint64_t offset) {
    auto* to = static_cast<unsigned char*>(out);
    while (length > 0) {
        const ssize_t n = ::pread(fd, to, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        to += n;
        length -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

}  // namespace vantrel
