/*
 * Takes the place of fsync, syncfs and rename at link time: the linker's --wrap option sends each
 * call of such a name to its __wrap_ function and keeps the real one reachable as __real_. A
 * wrapper appends its event under the mutex, then either fails on request or lets go of the lock
 * and calls the real function. The record is one object for the whole process, because a C
 * function has no recorder to refer to. SyncRecorder objects hold no state of their own, so two
 * alive at once would share, and reset, the same record.
 */
#include "SyncRecorder.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>

extern "C" {
int __real_fsync(int fd);
int __wrap_fsync(int fd);
int __real_rename(const char* from, const char* to);
int __wrap_rename(const char* from, const char* to);
int __real_syncfs(int fd);
int __wrap_syncfs(int fd);
}

namespace vantrel::test {
namespace {

struct Calls {
    std::mutex mutex;
    std::vector<std::string> events;
    std::string failSyncUnder;
    bool failFileSystemSync = false;
};

Calls& Recorded() {
    static Calls calls;
    return calls;
}

// The error_code overload returns an empty path when the link cannot be read, where the other
// would throw through a C function.
std::string PathOf(int fd) {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
}

}  // namespace

SyncRecorder::SyncRecorder() {
    std::lock_guard lock(Recorded().mutex);
    Recorded().events.clear();
    Recorded().failSyncUnder.clear();
    Recorded().failFileSystemSync = false;
}

SyncRecorder::~SyncRecorder() {
    std::lock_guard lock(Recorded().mutex);
    Recorded().failSyncUnder.clear();
    Recorded().failFileSystemSync = false;
}

std::vector<std::string> SyncRecorder::Events() const {
    std::lock_guard lock(Recorded().mutex);
    return Recorded().events;
}

void SyncRecorder::ClearEvents() {
    std::lock_guard lock(Recorded().mutex);
    Recorded().events.clear();
}

void SyncRecorder::FailSyncUnder(const std::string& prefix) {
    std::lock_guard lock(Recorded().mutex);
    Recorded().failSyncUnder = prefix;
}

void SyncRecorder::FailFileSystemSync(bool fail) {
    std::lock_guard lock(Recorded().mutex);
    Recorded().failFileSystemSync = fail;
}

}  // namespace vantrel::test

using vantrel::test::PathOf;
using vantrel::test::Recorded;

int __wrap_fsync(int fd) {
    const std::string path = PathOf(fd);
    {
        std::lock_guard lock(Recorded().mutex);
        Recorded().events.push_back("fsync " + path);
        const std::string& prefix = Recorded().failSyncUnder;
        // An empty prefix means that no fsync is to fail; without this test it would match every
        // path. rfind from position 0 tries the start of the path alone.
        if (!prefix.empty() && path.rfind(prefix, 0) == 0) {
            errno = EIO;
            return -1;
        }
    }
    return __real_fsync(fd);
}

// One sync of the whole file system, for many written files at once.
int __wrap_syncfs(int fd) {
    const std::string path = PathOf(fd);
    {
        std::lock_guard lock(Recorded().mutex);
        Recorded().events.push_back("syncfs " + path);
        if (Recorded().failFileSystemSync) {
            errno = EIO;
            return -1;
        }
    }
    return __real_syncfs(fd);
}

int __wrap_rename(const char* from, const char* to) {
    {
        // The event is stored before the real call, so a rename that fails is listed too.
        std::lock_guard lock(Recorded().mutex);
        Recorded().events.push_back(std::string("rename ") + from + " -> " + to);
    }
    return __real_rename(from, to);
}
