#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "RegularFile.h"

namespace vantrel {

inline constexpr std::size_t kDigestReadBlock = 16384;

// How a file's digest came out.
enum class DigestStatus {
    Computed,
    Missing,     // nothing of that name
    Unreadable,  // cannot be opened or read (error_number)
    NotRegular,  // a directory, FIFO, device or socket (kind): never opened
    Stopped,     // the stop flag turned true between two blocks
};

struct FileDigestResult {
    DigestStatus status = DigestStatus::Unreadable;
    std::string digest;  // Computed: 32 lowercase hex digits
    int error_number = 0;
    FileKind kind = FileKind::Regular;

    bool Computed() const { return status == DigestStatus::Computed; }
};

// The MD5 digest of the regular file at `path`. Checks `stop` between blocks,
// so that a stop signal ends the hash of a large file at once.
FileDigestResult DigestFile(const std::string& path, const std::atomic<bool>* stop = nullptr);

// Writes the MD5 digest text of the file at `path` (32 lowercase hex digits)
// into `out`. 0 on success; -1 when the file cannot be opened, is no regular
// file or was stopped, with `out` empty. `out` is emptied before the file is
// touched.
int ComputeFileMd5(const std::string& path, std::string& out, const std::atomic<bool>* stop = nullptr);

// The same with the SHA-256 digest (64 lowercase hex digits).
int ComputeFileSha256(const std::string& path, std::string& out);

// Digest texts match only when equal byte for byte: no trimming, no case folding.
inline bool DigestsMatch(const std::string& a, const std::string& b) { return a == b; }

}  // namespace vantrel
