#pragma once

// The few things the test kit does differently on POSIX and on Windows;
// KitPlatformPosix.cpp or KitPlatformWindows.cpp, as CMake picks.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vantrel::test {

// For the few cases that test what only one of the platforms does; each
// skip says why.
#ifdef _WIN32
inline constexpr bool kOnWindows = true;
#else
inline constexpr bool kOnWindows = false;
#endif

// Makes a new folder under the system's temporary folder, named `prefix`
// and a few random characters.
std::filesystem::path MakeFreshFolder(const std::string& prefix);

// Sets an environment variable of this process, or removes it (nullopt).
void SetVariable(const std::string& name, const std::optional<std::string>& value);

enum class KitDigest { Md5, Sha256 };

// Lowercase hex digest of `bytes`, computed by a library of the kit's own
// (OpenSSL's libcrypto, Windows' CNG), not by the code under test.
std::string DigestHex(KitDigest kind, const std::string& bytes);

// What only POSIX has; the tests that need it skip on Windows.
// Makes a FIFO (a named pipe without a writer) at `path`; false where there
// are none.
bool MakeFifo(const std::string& path);
// A character device that anyone may open (/dev/zero; NUL on Windows).
std::string CharacterDevicePath();
// Whether the user's folders follow the XDG rule ($XDG_CONFIG_HOME, $HOME);
// Windows names them through its Known Folders instead.
bool UserFoldersFollowXdg();

// Number of this process's descriptors open on `path` (/proc/self/fd). On
// Windows 1 when this process holds it open (a rename refuses a file that is
// open without delete sharing, as the C runtime opens files), else 0.
int OpenDescriptorsOn(const std::string& path);

// Lets this process's address space grow only by `headroom` bytes past its
// present size while the object lives (setrlimit), so that an allocation
// beyond it fails. Windows has no such limit: Possible() and Active() are
// false there, and the tests that need one skip.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(std::size_t headroom);
    ~AddressSpaceLimit();
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
    static bool Possible();
    bool Active() const { return m_active; }

private:
    bool m_active = false;
    unsigned long long m_saved = 0;
};

// Runs `check` in a child process under an AddressSpaceLimit of `headroom`:
// the child's answer, or nullopt when it died (or where there is none).
std::optional<bool> RunWithinAddressSpace(std::size_t headroom, const std::function<bool()>& check);

}  // namespace vantrel::test
