#pragma once

// Root reads and writes any file whatever its mode bits, and CI runs as root.
// Tests of what a user may not do run the operation in a child process that
// becomes "nobody" first.

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

namespace vantrel::test {

// The child's answer to `operation`; nullopt when it could not drop root.
inline std::optional<bool> RunWithoutRoot(const std::function<bool()>& operation) {
    const pid_t child = ::fork();
    if (child == 0) {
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

// The same, for an operation whose answer is a text: it travels back
// through a pipe. nullopt when the child could not drop root or died.
inline std::optional<std::string> RunWithoutRootFor(const std::function<std::string()>& operation) {
    int channel[2];
    if (::pipe(channel) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        const std::string answer = operation();
        for (std::size_t sent = 0; sent < answer.size();) {
            const ssize_t n = ::write(channel[1], answer.data() + sent, answer.size() - sent);
            if (n <= 0) ::_exit(4);
            sent += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return std::nullopt;
    return answer;
}

}  // namespace vantrel::test
