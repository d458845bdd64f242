#pragma once

// MD5 fed piece by piece: OpenSSL's libcrypto (PlatformDigestOpenSsl.cpp), or
// on Windows the system's own CNG (PlatformDigestWindows.cpp), so that the
// Windows programs need no OpenSSL.

#include <cstddef>
#include <memory>
#include <string>

namespace vantrel {

class Md5Digest {
public:
    Md5Digest();
    ~Md5Digest();
    Md5Digest(const Md5Digest&) = delete;
    Md5Digest& operator=(const Md5Digest&) = delete;

    // False when the library could not set the digest up.
    bool Valid() const;
    void Update(const void* data, std::size_t length);
    // The digest as 32 lowercase hex digits; empty when it failed.
    std::string HexFinal();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace vantrel
