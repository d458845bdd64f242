#pragma once

// Files the fetcher, workflow and pinning tests make and inspect: images,
// zip archives written with minizip, digests and directory listings.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <zip.h>

#include "KitPlatform.h"
#include "KitUtf8Path.h"

namespace vantrel::test {

inline std::string ReadText(const std::string& path) {
    std::ifstream file(Utf8Path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void WriteText(const std::string& path, const std::string& bytes) {
    std::ofstream file(Utf8Path(path), std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path);
}

// Bytes that look like nothing else in a test; `seed` tells images apart.
inline std::string ImageBytes(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    unsigned state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 16);
    }
    return bytes;
}

// Lowercase hex MD5, computed independently of the code under test.
inline std::string Md5Hex(const std::string& bytes) { return DigestHex(KitDigest::Md5, bytes); }

struct ZipEntry {
    std::string name;     // stored exactly so
    std::string content;
};

// A zip archive holding `entries` in this order, deflated.
inline std::string MakeZip(const std::vector<ZipEntry>& entries) {
    const std::filesystem::path folder = MakeFreshFolder("vantrel-zip-");
    const std::string path = (folder / "archive.zip").string();
    zipFile archive = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!archive) throw std::runtime_error("zipOpen64 failed");
    for (const auto& entry : entries) {
        zip_fileinfo info{};
        if (zipOpenNewFileInZip64(archive, entry.name.c_str(), &info, nullptr, 0, nullptr, 0,
                                  nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0) != ZIP_OK ||
            zipWriteInFileInZip(archive, entry.content.data(),
                                static_cast<unsigned>(entry.content.size())) != ZIP_OK ||
            zipCloseFileInZip(archive) != ZIP_OK)
            throw std::runtime_error("cannot add " + entry.name);
    }
    zipClose(archive, nullptr);
    std::string bytes = ReadText(path);
    std::filesystem::remove_all(folder);
    return bytes;
}

// Names in a directory, hidden ones included.
inline std::set<std::string> Listing(const std::filesystem::path& directory) {
    std::set<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(directory))
        names.insert(Utf8Name(item.path().filename()));
    return names;
}

}  // namespace vantrel::test
