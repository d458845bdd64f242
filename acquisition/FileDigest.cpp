#include "FileDigest.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "PlatformDigest.h"

namespace vantrel {

namespace {

FileDigestResult DigestAs(const std::string& path, DigestKind kind, const std::atomic<bool>* stop)
{
    FileDigestResult result;
    const OpenedFile file = OpenRegularFile(path);
    if (!file.Valid()) {
        result.kind = file.kind;
        result.error_number = file.error;
        result.status = file.NotRegular()       ? DigestStatus::NotRegular
                        : file.error == ENOENT ? DigestStatus::Missing
                                               : DigestStatus::Unreadable;
        return result;
    }

    StreamDigest digest(kind);
    if (!digest.Valid())
        return result;

    unsigned char block[kDigestReadBlock];
    for (;;) {
        if (stop && stop->load()) {
            result.status = DigestStatus::Stopped;
            return result;
        }
        const auto n = ::read(file.fd.Get(), block, sizeof block);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result.error_number = errno;
            return result;
        }
        if (n == 0)
            break;
        digest.Update(block, static_cast<std::size_t>(n));
    }
    result.digest = digest.HexFinal();
    if (result.digest.empty())
        return result;
    result.status = DigestStatus::Computed;
    return result;
}

int ComputeFileDigest(const std::string& path, DigestKind kind, std::string& out,
                      const std::atomic<bool>* stop)
{
    out.clear();
    FileDigestResult result = DigestAs(path, kind, stop);
    if (!result.Computed())
        return -1;
    out = std::move(result.digest);
    return 0;
}

}  // namespace

FileDigestResult DigestFile(const std::string& path, const std::atomic<bool>* stop)
{
    return DigestAs(path, DigestKind::Md5, stop);
}

int ComputeFileMd5(const std::string& path, std::string& out, const std::atomic<bool>* stop)
{
    return ComputeFileDigest(path, DigestKind::Md5, out, stop);
}

int ComputeFileSha256(const std::string& path, std::string& out)
{
    return ComputeFileDigest(path, DigestKind::Sha256, out, nullptr);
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
