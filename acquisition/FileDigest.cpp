#include "FileDigest.h"

#include <cstdio>
#include <memory>

#include <openssl/evp.h>

#include "FileHandle.h"

namespace vantrel {

namespace {

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

int ComputeFileMd5(const std::string& path, std::string& out)
{
    out.clear();
    const FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return -1;

    // EVP_md5 gives the same digest as the deprecated MD5_* calls.
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1)
        return -1;

    unsigned char block[kDigestReadBlock];
    // A short read sets end-of-file or the error state; its bytes are still
    // fed, and a read of 0 bytes adds nothing.
    while (!std::feof(file.get()) && !std::ferror(file.get())) {
        const std::size_t n = std::fread(block, 1, sizeof block, file.get());
        EVP_DigestUpdate(context.get(), block, n);
    }

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);

    char text[2 * EVP_MAX_MD_SIZE + 1];
    for (unsigned int i = 0; i < length; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    out.assign(text, 2 * length);
    return 0;
}

}  // namespace vantrel
