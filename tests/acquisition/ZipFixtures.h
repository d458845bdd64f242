#pragma once

// Small archives written with minizip's zip API, and byte patches for the
// cases that a zip writer would never produce.

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::test {

struct ZipItem {
    std::string name;
    std::string content;
    bool deflate = true;
    // A Unix mode (type and permissions) recorded as an Info-ZIP writer on
    // Unix does; 0 records none.
    std::uint32_t unix_mode = 0;
};

// Writes the items, in order, as a new archive at `path`.
void WriteZip(const std::string& path, const std::vector<ZipItem>& items);

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);

// Offset of the `n`th (from 0) local header or central directory record.
std::size_t LocalHeaderOffset(const std::string& archive, int n);
std::size_t CentralRecordOffset(const std::string& archive, int n);

void PatchLe32(std::string& bytes, std::size_t offset, std::uint32_t value);

// Field offsets inside the two record kinds.
inline constexpr std::size_t kLocalUncompressedSize = 22;
inline constexpr std::size_t kLocalHeaderSize = 30;  // before the name
inline constexpr std::size_t kCentralUncompressedSize = 24;

}  // namespace vantrel::test
