#pragma once

// Test programs that link with -Wl,--wrap=fsync, --wrap=rename and
// --wrap=syncfs (the vantrel_sync_recorder library): every call the code
// under test makes is recorded, in order, and then passed on, and a sync can
// be made to fail.

#include <string>
#include <vector>

namespace vantrel::test {

class SyncRecorder {
public:
    // Starts a fresh record with nothing failing; destruction makes every
    // call succeed again.
    SyncRecorder();
    ~SyncRecorder();
    SyncRecorder(const SyncRecorder&) = delete;
    SyncRecorder& operator=(const SyncRecorder&) = delete;

    // "fsync PATH", "rename FROM -> TO" and "syncfs PATH", PATH as
    // /proc/self/fd names the descriptor (symbolic links resolved).
    std::vector<std::string> Events() const;
    void ClearEvents();

    // An fsync of a path that starts with `prefix` fails with EIO.
    void FailSyncUnder(const std::string& prefix);
    // Every syncfs fails with EIO.
    void FailFileSystemSync(bool fail = true);
};

}  // namespace vantrel::test
