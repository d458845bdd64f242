#include "PlatformDigest.h"

#include <cstdio>

#include <openssl/evp.h>

namespace vantrel {

struct Md5Digest::State {
    struct Free {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> context;
};

Md5Digest::Md5Digest() : m_state(std::make_unique<State>()) {
    // EVP_md5 gives the same digest as the deprecated MD5_* calls.
    m_state->context.reset(EVP_MD_CTX_new());
    if (m_state->context && EVP_DigestInit_ex(m_state->context.get(), EVP_md5(), nullptr) != 1)
        m_state->context.reset();
}

Md5Digest::~Md5Digest() = default;

bool Md5Digest::Valid() const { return m_state->context != nullptr; }

void Md5Digest::Update(const void* data, std::size_t length) {
    if (Valid()) EVP_DigestUpdate(m_state->context.get(), data, length);
}

std::string Md5Digest::HexFinal() {
    if (!Valid()) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_state->context.get(), digest, &length) != 1) return {};
    m_state->context.reset();
    char text[2 * EVP_MAX_MD_SIZE + 1];
    for (unsigned int i = 0; i < length; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return std::string(text, 2 * length);
}

}  // namespace vantrel
