/*
 * Computes an MD5 or SHA-256 digest over data fed in pieces, using OpenSSL's EVP interface. The
 * constructor prepares a context, Update adds bytes and HexFinal turns the result into hex text. A
 * null context marks an object that failed to start or is already finished.
 */
#include "PlatformDigest.h"

#include <openssl/evp.h>

namespace vantrel {

struct StreamDigest::State {
    struct Free {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> context;
};

StreamDigest::StreamDigest(DigestKind kind) : m_state(std::make_unique<State>()) {
    // EVP_md5 gives the same digest as the deprecated MD5_* calls.
    const EVP_MD* type = kind == DigestKind::Md5 ? EVP_md5() : EVP_sha256();
    m_state->context.reset(EVP_MD_CTX_new());
    if (m_state->context && EVP_DigestInit_ex(m_state->context.get(), type, nullptr) != 1)
        m_state->context.reset();
}

StreamDigest::~StreamDigest() = default;

bool StreamDigest::Valid() const { return m_state->context != nullptr; }

void StreamDigest::Update(const void* data, std::size_t length) {
    if (Valid()) EVP_DigestUpdate(m_state->context.get(), data, length);
}

std::string StreamDigest::HexFinal() {
    if (!Valid()) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool done = EVP_DigestFinal_ex(m_state->context.get(), digest, &length) == 1;
    // Dropping the context makes a second HexFinal return an empty string and a later Update do
    // nothing.
    m_state->context.reset();
    return done ? HexDigits(digest, length) : std::string{};
}

}  // namespace vantrel
