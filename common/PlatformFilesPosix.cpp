/*
 * Carries out the file-system calls on Linux, mostly as thin wrappers that turn a system call's
 * result into a bool, a kind or a number and leave errno as the call set it. No state is shared
 * between them. For a new file to outlast a power cut the order matters: its data is synced first,
 * then it is renamed, then SyncFolderOf makes the new name durable.
 */
#include "PlatformFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>

#include "FileHandle.h"
#include "WorkingDirectory.h"

namespace vantrel {

int OpenFile(const std::string& path, OpenMode mode) {
    switch (mode) {
        case OpenMode::Read: return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // O_NONBLOCK lets the open of a FIFO return though nobody writes to it, and O_NOCTTY keeps
        // a terminal from becoming this process's controlling one.
        case OpenMode::ProbeRead: return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        case OpenMode::Write: return ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        // With O_NONBLOCK, a FIFO that has no reader fails with ENXIO instead of waiting for one.
        case OpenMode::ProbeWrite: return ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        case OpenMode::ProbeReadWrite: return ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        case OpenMode::ProbeReadNoFollow:
            // O_NOFOLLOW refuses a link only as the last part of the path; links among the folders
            // before it are still followed.
            return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        case OpenMode::CreateNew:
            return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    }
    return -1;
}

bool IsRegularFile(int fd, std::uint64_t* size) {
    struct stat status {};
    // Asking the descriptor rather than the path ties the answer to the file that was opened, even
    // if its name has since passed to another.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    if (size != nullptr) *size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

PathKind KindOf(const std::string& path, bool follow, std::uint64_t* size) {
    struct stat status {};
    // A link that points nowhere is Missing when followed, since stat gives ENOENT, but Other when
    // not, since lstat finds the link itself.
    if ((follow ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status)) != 0)
        return errno == ENOENT ? PathKind::Missing : PathKind::Unknown;
    if (S_ISDIR(status.st_mode)) return PathKind::Folder;
    if (!S_ISREG(status.st_mode)) return PathKind::Other;
    if (size != nullptr) *size = static_cast<std::uint64_t>(status.st_size);
    return PathKind::RegularFile;
}

bool MakeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

bool MayWriteInFolder(const std::string& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

bool FreeSpaceOf(const std::string& folder, std::uint64_t& available, std::uint64_t& unit) {
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0) return false;
    // f_bavail counts blocks of f_frsize bytes, so 1000 free blocks of 4096 give 4096000 bytes;
    // f_bsize steps in when that field is zero.
    unit = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
    available = static_cast<std::uint64_t>(fs.f_bavail) * unit;
    return true;
}

long FileSystemTypeOf(const std::string& folder) {
    struct statfs fs {};
    return ::statfs(folder.c_str(), &fs) == 0 ? static_cast<long>(fs.f_type) : 0;
}

bool SyncsWholeFileSystem() { return true; }

bool SyncFileSystemOf(const std::string& folder) {
    // syncfs accepts any descriptor on the file system, so the folder itself serves and no file
    // need be opened.
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.Valid() && ::syncfs(fd.Get()) == 0;
}

std::int64_t StreamLength(std::FILE* file) {
    if (::fseeko(file, 0, SEEK_END) != 0) return -1;
    // Taken before the rewind, which would move the position back to 0; a failed ftello already
    // gives the -1 that callers expect.
    const off_t length = ::ftello(file);
    std::rewind(file);
    return length;
}

bool TruncateFile(int fd, std::uint64_t length) {
    return ::ftruncate(fd, static_cast<off_t>(length)) == 0;
}

bool SyncFile(int fd) { return ::fsync(fd) == 0; }

bool SyncFolderOf(const std::string& path) {
    // Syncing a file does not cover its entry in the folder, so the folder is opened and synced
    // itself.
    const FileDescriptor folder(::open(ParentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder.Valid() && ::fsync(folder.Get()) == 0;
}

bool RenameOver(const std::string& from, const std::string& to) {
    // The replacement is atomic, so others see either the old file or the new one; both names must
    // be on the same file system.
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool RenameNew(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // A file system without RENAME_NOREPLACE: a new hard link fails just as
    // surely on a name that is taken; the temporary name then goes.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // The file has both names for a moment, and a taken name gives EEXIST here just as renameat2
    // would.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

const char* PathSeparators() { return "/"; }

namespace {

// $VARIABLE/vantrel when it is an absolute path, else ~/FALLBACK/vantrel.
std::string XdgFolder(const char* variable, const char* fallback) {
    const char* base = std::getenv(variable);
    // A relative value is passed over, as it would make the folder depend on the current
    // directory.
    if (base != nullptr && base[0] == '/') return std::string(base) + "/vantrel";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return {};
    return std::string(home) + "/" + fallback + "/vantrel";
}

}  // namespace

std::string UserSettingsFolder() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }

std::string UserCacheFolder() { return XdgFolder("XDG_CACHE_HOME", ".cache"); }

std::optional<std::string> WorkingDirectory() {
    // Whatever its length: grow the buffer until the path fits.
    std::string buffer(256, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            // Cuts the unused NULs off: a path of 300 characters fails at 256 bytes, fits at 512
            // and is returned with length 300.
            buffer.resize(std::char_traits<char>::length(buffer.c_str()));
            return buffer;
        }
        // Only ERANGE means the buffer was too small; another error, such as a removed directory,
        // would not go away with a larger one.
        if (errno != ERANGE) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

// Tells only how things stand now; a later open can still fail.
bool MayWriteFile(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

bool RemoveFile(const std::string& path) { return std::remove(path.c_str()) == 0; }

std::uint64_t ProcessId() { return static_cast<std::uint64_t>(::getpid()); }

}  // namespace vantrel
