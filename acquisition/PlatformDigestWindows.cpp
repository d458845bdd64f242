#include "PlatformDigest.h"

#include <windows.h>

#include <bcrypt.h>

#include <cstdio>

namespace vantrel {

struct Md5Digest::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~State() {
        if (hash != nullptr) BCryptDestroyHash(hash);
        if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

Md5Digest::Md5Digest() : m_state(std::make_unique<State>()) {
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&m_state->algorithm, BCRYPT_MD5_ALGORITHM,
                                                    nullptr, 0))) {
        m_state->algorithm = nullptr;
        return;
    }
    // With no object buffer given, CNG keeps the hash state itself (Windows 7 on).
    if (!BCRYPT_SUCCESS(BCryptCreateHash(m_state->algorithm, &m_state->hash, nullptr, 0, nullptr,
                                         0, 0)))
        m_state->hash = nullptr;
}

Md5Digest::~Md5Digest() = default;

bool Md5Digest::Valid() const { return m_state->hash != nullptr; }

void Md5Digest::Update(const void* data, std::size_t length) {
    auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
    while (Valid() && length > 0) {
        const ULONG piece = length > 0x40000000 ? 0x40000000 : static_cast<ULONG>(length);
        BCryptHashData(m_state->hash, bytes, piece, 0);
        bytes += piece;
        length -= piece;
    }
}

std::string Md5Digest::HexFinal() {
    if (!Valid()) return {};
    unsigned char digest[16];
    const bool done = BCRYPT_SUCCESS(BCryptFinishHash(m_state->hash, digest, sizeof digest, 0));
    BCryptDestroyHash(m_state->hash);
    m_state->hash = nullptr;
    if (!done) return {};
    char text[2 * sizeof digest + 1];
    for (unsigned i = 0; i < sizeof digest; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return std::string(text, 2 * sizeof digest);
}

}  // namespace vantrel
