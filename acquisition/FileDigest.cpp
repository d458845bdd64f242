#include "FileDigest.h"

#include <cstdio>

#include "FileHandle.h"
#include "PlatformDigest.h"

namespace vantrel {

int ComputeFileMd5(const std::string& path, std::string& out)
{
    out.clear();
    const FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return -1;

    Md5Digest digest;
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

}  // namespace vantrel
