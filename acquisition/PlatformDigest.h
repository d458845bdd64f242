#pragma once

// MD5 or SHA-256 fed piece by piece: OpenSSL's libcrypto
// (PlatformDigestOpenSsl.cpp), or on Windows the system's own CNG
// (PlatformDigestWindows.cpp), so that the Windows programs need no OpenSSL.

#include <cstddef>
#include <memory>
#include <string>

namespace vantrel {

enum class DigestKind {
    Md5,     // the maker's digest files
    Sha256,  // the digests the Releases API publishes
};

class StreamDigest {
public:
    explicit StreamDigest(DigestKind kind);
    ~StreamDigest();
    StreamDigest(const StreamDigest&) = delete;
    StreamDigest& operator=(const StreamDigest&) = delete;

    // False when the library could not set the digest up.
    bool Valid() const;
    void Update(const void* data, std::size_t length);
    // The digest as lowercase hex digits (32 for MD5, 64 for SHA-256); empty
    // when it failed. The digest takes no more input after it.
    std::string HexFinal();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Lowercase hex digits of `length` bytes.
std::string HexDigits(const unsigned char* bytes, std::size_t length);

}  // namespace vantrel
