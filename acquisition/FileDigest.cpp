#include "FileDigest.h"

#include <cstdio>

#include "FileHandle.h"
#include "PlatformDigest.h"

namespace vantrel {

namespace {

int ComputeFileDigest(const std::string& path, DigestKind kind, std::string& out)
{
    out.clear();
    const FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return -1;

    StreamDigest digest(kind);
    if (!digest.Valid())
        return -1;

    unsigned char block[kDigestReadBlock];
    // A short read sets end-of-file or the error state; its bytes are still
    // fed, and a read of 0 bytes adds nothing.
    while (!std::feof(file.get()) && !std::ferror(file.get())) {
        const std::size_t n = std::fread(block, 1, sizeof block, file.get());
        digest.Update(block, n);
    }
    out = digest.HexFinal();
    return 0;
}

}  // namespace

int ComputeFileMd5(const std::string& path, std::string& out)
{
    return ComputeFileDigest(path, DigestKind::Md5, out);
}

int ComputeFileSha256(const std::string& path, std::string& out)
{
    return ComputeFileDigest(path, DigestKind::Sha256, out);
}

std::string HexDigits(const unsigned char* bytes, std::size_t length)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * length);
    for (std::size_t i = 0; i < length; ++i) {
        text.push_back(kHex[bytes[i] >> 4]);
        text.push_back(kHex[bytes[i] & 15]);
    }
    return text;
}

}  // namespace vantrel
