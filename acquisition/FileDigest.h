#pragma once

#include <cstddef>
#include <string>

namespace vantrel {

inline constexpr std::size_t kDigestReadBlock = 16384;

// Writes the MD5 digest text of the file at `path` (32 lowercase hex digits)
// into `out`. 0 on success; -1 when the file cannot be opened, with `out`
// empty. `out` is emptied before the file is touched.
int ComputeFileMd5(const std::string& path, std::string& out);

// The same with the SHA-256 digest (64 lowercase hex digits).
int ComputeFileSha256(const std::string& path, std::string& out);

// Digest texts match only when equal byte for byte: no trimming, no case folding.
inline bool DigestsMatch(const std::string& a, const std::string& b) { return a == b; }

}  // namespace vantrel
