/*
 * Builds small zip archives for tests and edits their raw bytes. WriteZip goes through minizip and
 * throws when a step fails, so that no test runs on a half-written archive. The other functions
 * serve damage done by hand: read the archive into a string, find a record by its signature,
 * change bytes at an offset from it, and write the string back.
 */
#include "ZipFixtures.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include <zip.h>

#include "KitUtf8Path.h"

namespace vantrel::test {

void WriteZip(const std::string& path, const std::vector<ZipItem>& items)
{
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        throw std::runtime_error("zipOpen64 failed: " + path);
    for (const auto& item : items) {
        zip_fileinfo info{};
        // The mode goes in the upper 16 bits: octal 0100644 is 0x81A4 and becomes 0x81A40000.
        info.external_fa = static_cast<uLong>(item.unix_mode) << 16;
        const int method = item.deflate ? Z_DEFLATED : 0;
        const int level = item.deflate ? Z_DEFAULT_COMPRESSION : 0;
        // Host 3 (Unix) in the high byte says that the attributes hold a mode.
        const uLong madeBy = item.unix_mode != 0 ? (3u << 8) | 20u : 0;
        // Negative window bits make zlib write raw deflate data without its own header, as zip
        // entries hold it.
        if (zipOpenNewFileInZip4_64(zip, item.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                    method, level, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                    Z_DEFAULT_STRATEGY, nullptr, 0, madeBy, 0, 0) != ZIP_OK ||
            zipWriteInFileInZip(zip, item.content.data(),
                                static_cast<unsigned>(item.content.size())) != ZIP_OK ||
            zipCloseFileInZip(zip) != ZIP_OK)
            throw std::runtime_error("zip entry failed: " + item.name);
    }
    if (zipClose(zip, nullptr) != ZIP_OK)
        throw std::runtime_error("zipClose failed");
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(Utf8Path(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(Utf8Path(path), std::ios::binary | std::ios::trunc) << bytes;
}

namespace {

// A plain byte search, so the same four bytes inside an entry's content would count as a record.
std::size_t NthSignature(const std::string& bytes, const std::string& signature, int n)
{
    std::size_t at = bytes.find(signature);
    for (int i = 0; i < n && at != std::string::npos; ++i)
        at = bytes.find(signature, at + 1);
    if (at == std::string::npos)
        throw std::runtime_error("record not found");
    return at;
}

}  // namespace

std::size_t LocalHeaderOffset(const std::string& archive, int n)
{
    return NthSignature(archive, std::string("PK\x03\x04", 4), n);
}

std::size_t CentralRecordOffset(const std::string& archive, int n)
{
    return NthSignature(archive, std::string("PK\x01\x02", 4), n);
}

// Writes the low byte first whatever the host's byte order: 10 becomes 0A 00 00 00. at() throws if
// the field runs past the end.
void PatchLe32(std::string& bytes, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.at(offset + i) = static_cast<char>((value >> (8 * i)) & 0xff);
}

}  // namespace vantrel::test
