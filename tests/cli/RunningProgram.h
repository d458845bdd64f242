#pragma once

// A program started in the background, for the tests that signal it while it
// works or that give it a terminal: its stderr (and, if asked, stdout) on a
// pseudo-terminal of its own, whose closing is a dropped ssh connection, or
// on pipes. Its output is drained while the test waits, so that it never
// blocks on a full pipe.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "SimProcess.h"

namespace vantrel::test {

class RunningProgram {
public:
    enum class Output {
        Pipes,     // stdout and stderr on pipes
        Terminal,  // stdout and stderr on a pseudo-terminal; the program is its session leader
    };

    struct Ending {
        bool exited = false;
        int exit_status = -1;
        int signal = 0;
        bool timed_out = false;
        std::string out;  // with Output::Terminal: everything the terminal showed
        std::string err;
    };

    RunningProgram(const std::vector<std::string>& argv, const hackrf_sim::Environment& variables,
                   Output output = Output::Pipes, int columns = 80) {
        // Everything the child needs is made before fork (the parent has threads).
        std::vector<std::string> env;
        for (char** entry = environ; entry && *entry; ++entry) {
            const std::string text = *entry;
            const std::string name = text.substr(0, text.find('='));
            bool replaced = name.rfind("VANTREL_SIM_", 0) == 0;
            for (const auto& [key, value] : variables) replaced = replaced || key == name;
            if (!replaced) env.push_back(text);
        }
        for (const auto& [key, value] : variables) env.push_back(key + "=" + value);
        std::vector<char*> env_pointers;
        for (std::string& text : env) env_pointers.push_back(text.data());
        env_pointers.push_back(nullptr);
        std::vector<std::string> args = argv;
        std::vector<char*> arg_pointers;
        for (std::string& text : args) arg_pointers.push_back(text.data());
        arg_pointers.push_back(nullptr);

        int out_pipe[2] = {-1, -1};
        int err_pipe[2] = {-1, -1};
        int terminal = -1;
        int terminal_child = -1;
        if (output == Output::Terminal) {
            winsize size{};
            size.ws_row = 24;
            size.ws_col = static_cast<unsigned short>(columns);
            if (::openpty(&terminal, &terminal_child, nullptr, nullptr, &size) != 0) {
                m_no_terminal = true;
                return;
            }
        } else if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            if (output == Output::Terminal) {
                // Only the parent holds the master: its closing is the hang-up.
                ::close(terminal);
                ::setsid();
                ::ioctl(terminal_child, TIOCSCTTY, 0);
                ::dup2(terminal_child, STDOUT_FILENO);
                ::dup2(terminal_child, STDERR_FILENO);
                if (terminal_child > STDERR_FILENO) ::close(terminal_child);
            } else {
                ::dup2(out_pipe[1], STDOUT_FILENO);
                ::dup2(err_pipe[1], STDERR_FILENO);
            }
            ::execve(arg_pointers[0], arg_pointers.data(), env_pointers.data());
            ::_exit(127);
        }
        if (output == Output::Terminal) {
            ::close(terminal_child);
            m_fds[0] = terminal;
        } else {
            ::close(out_pipe[1]);
            ::close(err_pipe[1]);
            m_fds[0] = out_pipe[0];
            m_fds[1] = err_pipe[0];
        }
    }

    ~RunningProgram() {
        CloseOutput();
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }

    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool Started() const { return m_pid > 0; }
    // No pseudo-terminal could be made (a container without /dev/pts).
    bool NoTerminal() const { return m_no_terminal; }

    // Waits until `ready()` holds, draining the output meanwhile; false
    // after `limit`, or when the program ended first.
    bool WaitUntil(const std::function<bool()>& ready,
                   std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (ready()) return true;
            Drain(5);
            if (Ended()) return ready();
        }
        return false;
    }

    void Signal(int number) { ::kill(m_pid, number); }

    // The reader goes away: the terminal is closed (a dropped ssh
    // connection, which hangs up the session), or the pipes' read ends.
    void CloseOutput() {
        for (int& fd : m_fds) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    }

    Ending Wait(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (m_fds[0] >= 0 || m_fds[1] >= 0) {
            if (std::chrono::steady_clock::now() >= deadline) break;
            Drain(50);
        }
        int status = 0;
        for (;;) {
            const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) break;
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                m_ending.timed_out = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        m_reaped = true;
        if (!m_ending.timed_out && WIFEXITED(status)) {
            m_ending.exited = true;
            m_ending.exit_status = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            m_ending.signal = WTERMSIG(status);
        }
        CloseOutput();
        return m_ending;
    }

    const std::string& OutputSoFar(bool err = false) const { return err ? m_ending.err : m_ending.out; }

private:
    bool Ended() {
        if (m_reaped) return true;
        // Peek only: Wait() collects the status.
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            return true;
        }
        return info.si_pid == m_pid;
    }

    void Drain(int milliseconds) {
        pollfd fds[2];
        int count = 0;
        int which[2];
        for (int i = 0; i < 2; ++i) {
            if (m_fds[i] < 0) continue;
            fds[count] = {m_fds[i], POLLIN, 0};
            which[count++] = i;
        }
        if (count == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
            return;
        }
        if (::poll(fds, static_cast<nfds_t>(count), milliseconds) <= 0) return;
        for (int k = 0; k < count; ++k) {
            if ((fds[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                (which[k] == 0 ? m_ending.out : m_ending.err).append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // A terminal whose last user left reads as EIO: the end.
                ::close(m_fds[which[k]]);
                m_fds[which[k]] = -1;
            }
        }
    }

    pid_t m_pid = -1;
    bool m_no_terminal = false;
    int m_fds[2] = {-1, -1};
    bool m_reaped = false;
    Ending m_ending;
};

}  // namespace vantrel::test
