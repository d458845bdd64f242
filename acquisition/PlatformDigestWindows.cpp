/*
 * Computes an MD5 or SHA-256 digest over data fed in pieces, using Windows CNG. The constructor
 * opens a provider and creates a hash on it, Update feeds that hash, and HexFinal finishes it and
 * gives hex text. A null hash handle means that setup failed or the digest was already taken.
 */
#include "PlatformDigest.h"

#include <windows.h>

#include <bcrypt.h>

namespace vantrel {

struct StreamDigest::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    ULONG length = 0;  // of the digest, in bytes
    ~State() {
        // The hash was created from the provider, so it is destroyed first.
        if (hash != nullptr) BCryptDestroyHash(hash);
        if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

StreamDigest::StreamDigest(DigestKind kind) : m_state(std::make_unique<State>()) {
    const bool md5 = kind == DigestKind::Md5;
    m_state->length = md5 ? 16 : 32;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(
            &m_state->algorithm, md5 ? BCRYPT_MD5_ALGORITHM : BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
        m_state->algorithm = nullptr;
        return;
    }
    // With no object buffer given, CNG keeps the hash state itself (Windows 7 on).
    if (!BCRYPT_SUCCESS(BCryptCreateHash(m_state->algorithm, &m_state->hash, nullptr, 0, nullptr,
                                         0, 0)))
        m_state->hash = nullptr;
}

StreamDigest::~StreamDigest() = default;

bool StreamDigest::Valid() const { return m_state->hash != nullptr; }

void StreamDigest::Update(const void* data, std::size_t length) {
    auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
    while (Valid() && length > 0) {
        // ULONG has 32 bits, so a longer input is split: 0x50000000 bytes go in as 0x40000000 and
        // then 0x10000000.
        const ULONG piece = length > 0x40000000 ? 0x40000000 : static_cast<ULONG>(length);
        BCryptHashData(m_state->hash, bytes, piece, 0);
        bytes += piece;
        length -= piece;
    }
}

std::string StreamDigest::HexFinal() {
    if (!Valid()) return {};
    unsigned char digest[32];
    const bool done =
        BCRYPT_SUCCESS(BCryptFinishHash(m_state->hash, digest, m_state->length, 0));
    BCryptDestroyHash(m_state->hash);
    // Cleared so that ~State does not destroy the hash again and Valid turns false.
    m_state->hash = nullptr;
    return done ? HexDigits(digest, m_state->length) : std::string{};
}

}  // namespace vantrel
