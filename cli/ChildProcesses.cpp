#include "ChildProcesses.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "FileHandle.h"

extern char** environ;

namespace vantrel::cli {

namespace {

constexpr int kPollMilliseconds = 100;

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

ChildProcesses::~ChildProcesses() {
    for (Child& child : children_) {
        for (Stream& stream : child.streams) CloseFd(stream.fd);
        if (child.pid > 0 && !child.reaped) {
            ::kill(child.pid, SIGKILL);
            Reap(child, true);
        }
    }
}

std::size_t ChildProcesses::Start(const std::vector<std::string>& argv) {
    children_.emplace_back();
    Child& child = children_.back();
    const std::size_t number = children_.size() - 1;

    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    const bool piped = ::pipe2(out, O_CLOEXEC) == 0 && ::pipe2(err, O_CLOEXEC) == 0;
    const int pipe_error = errno;
    // Whatever was made is closed on every way out; the read ends are given
    // to the child's streams once it runs.
    FileDescriptor out_read(out[0]), out_write(out[1]), err_read(err[0]), err_write(err[1]);
    if (!piped) {
        child.ending.start_error = pipe_error;
        return number;
    }

    std::vector<char*> arguments;
    std::vector<std::string> copies = argv;
    for (std::string& argument : copies) arguments.push_back(argument.data());
    arguments.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, arguments[0], &actions, &attributes, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent's copies of the write ends go, so that the child's exit
    // shows as the end of its streams.
    out_write.Close();
    err_write.Close();
    if (spawned != 0) {
        child.ending.start_error = spawned;
        return number;
    }
    child.pid = pid;
    child.ending.started = true;
    child.streams[0].fd = out_read.Release();
    child.streams[1].fd = err_read.Release();
    return number;
}

void ChildProcesses::Wait(const LineSink& sink, const StopSignal& stop) {
    bool passed_on = false;
    for (;;) {
        if (!passed_on) {
            if (const int number = stop(); number != 0) {
                passed_on = true;
                for (Child& child : children_) {
                    if (child.pid > 0 && !child.reaped) ::kill(child.pid, number);
                }
            }
        }
        std::vector<pollfd> fds;
        std::vector<std::pair<std::size_t, int>> owners;
        for (std::size_t c = 0; c < children_.size(); ++c) {
            for (int s = 0; s < 2; ++s) {
                if (children_[c].streams[s].fd < 0) continue;
                fds.push_back({children_[c].streams[s].fd, POLLIN, 0});
                owners.emplace_back(c, s);
            }
        }
        if (fds.empty()) break;
        // A signal interrupts the wait; the loop then passes it on.
        if (::poll(fds.data(), fds.size(), kPollMilliseconds) < 0 && errno != EINTR) break;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            const auto [c, s] = owners[i];
            Stream& stream = children_[c].streams[s];
            char buffer[4096];
            const ssize_t n = ::read(stream.fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (!stream.pending.empty()) sink(c, s == 1, stream.pending);
                stream.pending.clear();
                CloseFd(stream.fd);
                continue;
            }
            stream.pending.append(buffer, static_cast<std::size_t>(n));
            std::size_t start = 0;
            for (auto end = stream.pending.find('\n'); end != std::string::npos;
                 end = stream.pending.find('\n', start)) {
                sink(c, s == 1, stream.pending.substr(start, end - start));
                start = end + 1;
            }
            stream.pending.erase(0, start);
        }
    }
    for (Child& child : children_) Reap(child, true);
}

void ChildProcesses::Reap(Child& child, bool block) {
    if (child.pid <= 0 || child.reaped) return;
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(child.pid, &status, block ? 0 : WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result != child.pid) return;
    child.reaped = true;
    if (WIFEXITED(status)) {
        child.ending.exited = true;
        child.ending.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        child.ending.signal = WTERMSIG(status);
    }
}

}  // namespace vantrel::cli
