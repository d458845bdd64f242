/*
 * Backs the kit's platform helpers with Win32, the C runtime and CNG. Folders, variables, digests
 * and the open-file probe do real work. Helpers for things only POSIX has give a fixed false or
 * nullopt, from which a test can tell that it has to skip.
 */
#include "KitPlatform.h"
#include "WithoutRoot.h"

#include <windows.h>
#include <bcrypt.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <vector>

namespace vantrel::test {

std::filesystem::path MakeFreshFolder(const std::string& prefix)
{
    // Seeded once per process, so later calls carry on the sequence. The process id keeps test
    // programs started at the same moment from drawing the same names.
    static std::mt19937_64 random(static_cast<std::uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^ ::GetCurrentProcessId()));
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        // The array's size counts its closing NUL, so one is taken off to draw among the 36
        // characters alone.
        for (int i = 0; i < 6; ++i)
            name += kLetters[random() % (sizeof kLetters - 1)];
        const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
        std::error_code error;
        // create_directory returns false for a folder that already exists, so a name in use just
        // costs one attempt and the caller gets a folder made here.
        if (std::filesystem::create_directory(path, error))
            return path;
    }
    throw std::runtime_error("no fresh folder under " + std::filesystem::temp_directory_path().string());
}

void SetVariable(const std::string& name, const std::optional<std::string>& value)
{
    // An empty value removes the variable from the C runtime's copy; the
    // Windows environment is set alongside for the programs the tests start.
    ::_putenv_s(name.c_str(), value ? value->c_str() : "");
    ::SetEnvironmentVariableA(name.c_str(), value ? value->c_str() : nullptr);
}

std::string DigestHex(KitDigest kind, const std::string& bytes)
{
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // BCryptFinishHash wants a buffer of exactly the digest's length: 16 bytes for MD5, 32 for
    // SHA-256.
    std::vector<unsigned char> digest(kind == KitDigest::Md5 ? 16 : 32);
    // The chain stops at the first call that fails. Handles not yet made are still null then,
    // which is how the cleanup knows what to release.
    const bool ok =
        BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(
            &algorithm, kind == KitDigest::Md5 ? BCRYPT_MD5_ALGORITHM : BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
        BCRYPT_SUCCESS(::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0)) &&
        BCRYPT_SUCCESS(::BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                                        static_cast<ULONG>(bytes.size()), 0)) &&
        BCRYPT_SUCCESS(::BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
    // The hash goes before the provider it was made from, and both go before the throw, so a
    // failure leaks neither.
    if (hash)
        ::BCryptDestroyHash(hash);
    if (algorithm)
        ::BCryptCloseAlgorithmProvider(algorithm, 0);
    if (!ok)
        throw std::runtime_error("CNG could not make a digest");
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : digest) {
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
    }
    return text;
}

bool MakeFifo(const std::string&) { return false; }

std::string CharacterDevicePath() { return "NUL"; }

bool UserFoldersFollowXdg() { return false; }

int OpenDescriptorsOn(const std::string& path)
{
    const std::string probe = path + ".open-probe";
    // Renames the file away and straight back. Flag 0 refuses to replace an existing probe file. A
    // rename that fails for another reason, such as a missing file, counts as not open.
    if (!::MoveFileExA(path.c_str(), probe.c_str(), 0))
        return ::GetLastError() == ERROR_SHARING_VIOLATION ? 1 : 0;
    ::MoveFileExA(probe.c_str(), path.c_str(), 0);
    return 0;
}

// Leaves m_active at false, so Active() tells the caller that no limit holds.
AddressSpaceLimit::AddressSpaceLimit(std::size_t) {}

AddressSpaceLimit::~AddressSpaceLimit() = default;

bool AddressSpaceLimit::Possible() { return false; }

std::optional<bool> RunWithinAddressSpace(std::size_t, const std::function<bool()>&) { return std::nullopt; }

// Windows gives a test no ordinary user to become.
std::optional<bool> RunWithoutRoot(const std::function<bool()>&) { return std::nullopt; }

// nullopt, unlike an empty string, cannot be taken for an answer of the operation.
std::optional<std::string> RunWithoutRootFor(const std::function<std::string()>&) { return std::nullopt; }

}  // namespace vantrel::test
