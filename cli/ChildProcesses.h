#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vantrel::cli {

// Programs run side by side, each in a process group of its own (so that a
// Ctrl-C on the terminal reaches only the parent, which passes it on once),
// with their stdout and stderr read line by line. Children still running
// when this goes are killed and reaped.
class ChildProcesses {
public:
    struct Ending {
        bool started = false;
        bool exited = false;  // false: ended by a signal, see `signal`
        int exit_code = -1;
        int signal = 0;
        int start_error = 0;  // errno when it could not be started
    };

    // Called for each line a child writes, without its newline.
    using LineSink = std::function<void(std::size_t child, bool from_stderr, const std::string& line)>;
    // Asked about ten times a second: a signal number to pass on, or 0.
    using StopSignal = std::function<int()>;

    ChildProcesses() = default;
    ~ChildProcesses();
    ChildProcesses(const ChildProcesses&) = delete;
    ChildProcesses& operator=(const ChildProcesses&) = delete;

    // Starts argv[0] (a path) with the arguments argv[1..] and this process's
    // environment; returns the child's number.
    std::size_t Start(const std::vector<std::string>& argv);

    // Reads every child's output until all of them have ended, passing the
    // first signal that `stop` names on to each child once.
    void Wait(const LineSink& sink, const StopSignal& stop);

    const Ending& EndingOf(std::size_t child) const { return children_[child].ending; }

private:
    struct Stream {
        int fd = -1;
        std::string pending;  // a line not yet ended
    };
    struct Child {
        pid_t pid = -1;
        Stream streams[2];  // stdout, stderr
        bool reaped = false;
        Ending ending;
        std::intptr_t stop_event = 0;  // Windows: the event that passes a stop on
    };

    void Reap(Child& child, bool block);

    std::vector<Child> children_;
};

}  // namespace vantrel::cli
