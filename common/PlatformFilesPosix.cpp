#include "PlatformFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "FileHandle.h"
#include "WorkingDirectory.h"

namespace vantrel {

int OpenFile(const std::string& path, OpenMode mode) {
    switch (mode) {
        case OpenMode::Read: return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        case OpenMode::ProbeRead: return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        case OpenMode::Write: return ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        case OpenMode::ProbeWrite: return ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        case OpenMode::ProbeReadWrite: return ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        case OpenMode::CreateNew:
            return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    }
    return -1;
}

bool IsRegularFile(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

bool TruncateFile(int fd, std::uint64_t length) {
    return ::ftruncate(fd, static_cast<off_t>(length)) == 0;
}

bool SyncFile(int fd) { return ::fsync(fd) == 0; }

bool SyncFolderOf(const std::string& path) {
    const FileDescriptor folder(::open(ParentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder.Valid() && ::fsync(folder.Get()) == 0;
}

bool RenameOver(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

const char* PathSeparators() { return "/"; }

std::string UserSettingsFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return std::string(config) + "/vantrel";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return {};
    return std::string(home) + "/.config/vantrel";
}

std::uint64_t ProcessId() { return static_cast<std::uint64_t>(::getpid()); }

}  // namespace vantrel
