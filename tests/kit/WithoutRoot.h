#pragma once

// Root reads and writes any file whatever its mode bits, and CI runs as root.
// Tests of what a user may not do run the operation in a child process that
// becomes "nobody" first.

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>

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

}  // namespace vantrel::test
