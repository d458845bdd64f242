#include "TemporaryFile.h"

#include <cerrno>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

#include "FileHandle.h"

namespace vantrel {

namespace {

bool WriteAll(int fd, const std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

// The mode fopen would give a new file: 0666 less the umask. umask() itself
// can only be read by setting it, which races with other threads, so the
// value comes from /proc (Linux 4.7 and later); 0644 where that is missing.
mode_t NewFileMode() {
    mode_t mask = 022;
    if (const FileHandle status{std::fopen("/proc/self/status", "r")}) {
        char line[256];
        while (std::fgets(line, sizeof line, status.get()) != nullptr) {
            unsigned value = 0;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value);
                break;
            }
        }
    }
    return 0666 & ~mask;
}

}  // namespace

TemporaryFile::TemporaryFile(const std::string& destination)
    : destination_(destination), path_(destination + ".XXXXXX") {
    fd_ = ::mkstemp(path_.data());
    created_ = fd_ >= 0;
}

TemporaryFile::~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (created_ && !committed_) ::unlink(path_.c_str());
}

bool TemporaryFile::Commit(const std::uint8_t* data, std::size_t length) {
    if (fd_ < 0) return false;
    const bool written =
        WriteAll(fd_, data, length) && ::fchmod(fd_, NewFileMode()) == 0 && ::fsync(fd_) == 0;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!written || !closed) return false;
    committed_ = std::rename(path_.c_str(), destination_.c_str()) == 0;
    return committed_;
}

}  // namespace vantrel
