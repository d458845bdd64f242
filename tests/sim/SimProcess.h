#pragma once

// Runs a program as a child process, optionally with the shared simulator
// (libusb-1.0.so.0 built from tests/sim) slid under it, and captures its exit
// status and output. Header-only so any test binary can use it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace hackrf_sim {

struct ProcessResult {
    bool started = false;    // the program could be executed
    bool exited = false;     // it ended by itself (not by a signal or the time limit)
    bool timed_out = false;  // killed after the time limit
    int exit_status = -1;    // valid when exited
    std::string out;         // everything it wrote to stdout
    std::string err;         // everything it wrote to stderr
};

// Variables to set (or replace) in the child's environment.
using Environment = std::vector<std::pair<std::string, std::string>>;

// The environment that makes a dynamically linked program load the simulator
// from simlib_dir instead of the system's libusb; `more` adds VANTREL_SIM_*
// settings. The child inherits no VANTREL_SIM_* variable that is not given.
inline Environment SimEnvironment(const std::string& simlib_dir, Environment more = {}) {
    std::string path = simlib_dir;
    if (const char* old = std::getenv("LD_LIBRARY_PATH"); old && *old) path += std::string(":") + old;
    more.emplace_back("LD_LIBRARY_PATH", path);
    return more;
}

// Runs argv[0] (a path) with the arguments argv[1..] and the current
// environment changed by `variables`, and waits for it, at most `limit`.
inline ProcessResult RunProcess(const std::vector<std::string>& argv, const Environment& variables,
                                std::chrono::milliseconds limit = std::chrono::minutes(2)) {
    ProcessResult result;
    if (argv.empty()) return result;

    // Everything the child needs is prepared before fork: after it, only
    // async-signal-safe calls are allowed in a threaded parent.
    std::vector<std::string> env_strings;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool replaced = name.rfind("VANTREL_SIM_", 0) == 0;
        for (const auto& [key, value] : variables) replaced = replaced || key == name;
        if (!replaced) env_strings.push_back(text);
    }
    for (const auto& [key, value] : variables) env_strings.push_back(key + "=" + value);
    std::vector<char*> env_pointers;
    for (std::string& text : env_strings) env_pointers.push_back(text.data());
    env_pointers.push_back(nullptr);
    std::vector<std::string> arg_strings = argv;
    std::vector<char*> arg_pointers;
    for (std::string& text : arg_strings) arg_pointers.push_back(text.data());
    arg_pointers.push_back(nullptr);

    int out_pipe[2];
    int err_pipe[2];
    int exec_pipe[2];  // carries errno when exec fails; closed on a successful exec
    if (pipe(out_pipe) != 0) return result;
    if (pipe(err_pipe) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return result;
    }
    if (pipe2(exec_pipe, O_CLOEXEC) != 0) {
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        return result;
    }

    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], exec_pipe[0]}) close(fd);
        execve(arg_pointers[0], arg_pointers.data(), env_pointers.data());
        const int error = errno;
        ssize_t ignored = write(exec_pipe[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    for (int fd : {out_pipe[1], err_pipe[1], exec_pipe[1]}) close(fd);
    if (pid < 0) {
        for (int fd : {out_pipe[0], err_pipe[0], exec_pipe[0]}) close(fd);
        return result;
    }
    int exec_error = 0;
    result.started = read(exec_pipe[0], &exec_error, sizeof exec_error) <= 0;
    close(exec_pipe[0]);

    const auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_fds = 2;
    while (open_fds > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            result.timed_out = true;
            break;
        }
        if (poll(fds, 2, int(left.count())) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, std::size_t(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    for (const pollfd& fd : fds)
        if (fd.fd >= 0) close(fd.fd);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!result.timed_out && WIFEXITED(status)) {
        result.exited = true;
        result.exit_status = WEXITSTATUS(status);
    }
    return result;
}

}  // namespace hackrf_sim
