/*
 * Backs the kit's platform helpers with POSIX calls and Linux's /proc. Where a test needs a lower
 * memory limit or an ordinary user, the work runs in a forked child, so the test process keeps its
 * own limit and user. The exit status brings the child's verdict back, and a status outside the
 * agreed ones becomes nullopt. A text answer does not fit an exit status and travels through a
 * pipe instead.
 */
#include "KitPlatform.h"
#include "WithoutRoot.h"

#include <grp.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace vantrel::test {

std::filesystem::path MakeFreshFolder(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    // mkdtemp writes the name it chose over the six X's, so it needs a writable buffer, and
    // `pattern` then holds the real path.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void SetVariable(const std::string& name, const std::optional<std::string>& value)
{
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

std::string DigestHex(KitDigest kind, const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length,
               kind == KitDigest::Md5 ? EVP_md5() : EVP_sha256(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        // High half first: 0xA7 gives 10 and 7, so "a7".
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

bool MakeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

std::string CharacterDevicePath() { return "/dev/zero"; }

bool UserFoldersFollowXdg() { return true; }

int OpenDescriptorsOn(const std::string& path)
{
    int count = 0;
    // The links under /proc/self/fd hold resolved paths, so `path` must be resolved as well to
    // compare equal. canonical throws when the file does not exist.
    const auto target = std::filesystem::canonical(path);
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        auto link = std::filesystem::read_symlink(fd.path(), ec);
        count += !ec && link == target;
    }
    return count;
}

AddressSpaceLimit::AddressSpaceLimit(std::size_t headroom)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0)
        return;
    // Only the soft limit is lowered. The hard limit stays as it was, which lets the destructor
    // raise the soft one again without privileges.
    m_saved = limit.rlim_cur;
    std::size_t pages = 0;
    // The first number in statm is the total size in pages: 50000 pages of 4096 bytes and a
    // headroom of 1048576 make a limit of 205848576 bytes.
    std::ifstream("/proc/self/statm") >> pages;
    limit.rlim_cur = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + headroom;
    m_active = ::setrlimit(RLIMIT_AS, &limit) == 0;
}

AddressSpaceLimit::~AddressSpaceLimit()
{
    rlimit limit{};
    if (m_active && ::getrlimit(RLIMIT_AS, &limit) == 0) {
        limit.rlim_cur = m_saved;
        ::setrlimit(RLIMIT_AS, &limit);
    }
}

bool AddressSpaceLimit::Possible() { return true; }

std::optional<bool> RunWithinAddressSpace(std::size_t headroom, const std::function<bool()>& check)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const AddressSpaceLimit limit(headroom);
        // Without the limit the check would prove nothing, so status 3 makes the parent report
        // nullopt. _exit skips the exit handlers and stream flushes the child inherited from the
        // test process.
        if (!limit.Active())
            ::_exit(3);
        ::_exit(check() ? 1 : 0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) > 1)
        return std::nullopt;
    return WEXITSTATUS(status) == 1;
}

std::optional<bool> RunWithoutRoot(const std::function<bool()>& operation) {
    const pid_t child = ::fork();
    if (child == 0) {
        // The order matters: once setuid has given up root, changing the groups would be refused.
        // A process that is not root runs the operation as it is.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        ::_exit(operation() ? 1 : 0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) > 1)
        return std::nullopt;
    return WEXITSTATUS(status) == 1;
}

std::optional<std::string> RunWithoutRootFor(const std::function<std::string()>& operation) {
    int channel[2];
    if (::pipe(channel) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        const std::string answer = operation();
        // write may take only part of the answer, so the rest is sent in further rounds.
        for (std::size_t sent = 0; sent < answer.size();) {
            const ssize_t n = ::write(channel[1], answer.data() + sent, answer.size() - sent);
            if (n <= 0) ::_exit(4);
            sent += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    // The answer is read to its end before waitpid: a child whose answer overfills the pipe blocks
    // in write until someone reads. The end arrives only because the parent has closed its own
    // writing side.
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    // Success is status 0 here, and text from a child that ended otherwise is dropped, as it may
    // be cut short.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return std::nullopt;
    return answer;
}

}  // namespace vantrel::test
