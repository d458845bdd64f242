#include "Timing.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantrel::bench {

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string Joined(const Command& command) {
    std::string text;
    for (const std::string& word : command) text += (text.empty() ? "" : " ") + word;
    return text;
}

// The child's stdout goes nowhere and its stderr into `errors`, so that the
// terminal costs nothing and a failure can still be explained.
pid_t Start(const Command& command, long slack_ns, int errors) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (slack_ns > 0) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack_ns));
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(errors, STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    std::fprintf(stderr, "cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
}

// A scratch file for one child's stderr, shown when that child fails.
class ErrorLog {
public:
    ErrorLog() {
        char name[] = "/tmp/vantrel-bench-stderr-XXXXXX";
        m_fd = mkstemp(name);
        if (m_fd >= 0) unlink(name);
    }
    ~ErrorLog() {
        if (m_fd >= 0) close(m_fd);
    }
    ErrorLog(const ErrorLog&) = delete;
    ErrorLog& operator=(const ErrorLog&) = delete;

    int Fd() const { return m_fd; }
    void Rewind() {
        if (ftruncate(m_fd, 0) != 0 || lseek(m_fd, 0, SEEK_SET) != 0) std::perror("stderr log");
    }
    void Print() const {
        char buffer[4096];
        lseek(m_fd, 0, SEEK_SET);
        ssize_t n;
        while ((n = read(m_fd, buffer, sizeof buffer)) > 0) std::fwrite(buffer, 1, std::size_t(n), stderr);
    }

private:
    int m_fd = -1;
};

bool Succeeded(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

template <typename OneRun>
std::vector<double> Measure(const std::vector<Command>& commands, const TimingPlan& plan, OneRun run) {
    std::vector<std::vector<double>> times(commands.size());
    ErrorLog errors;
    for (int turn = 0; turn < plan.warmups + plan.runs; ++turn) {
        for (std::size_t i = 0; i < commands.size(); ++i) {
            errors.Rewind();
            if (!plan.before.empty() && std::system(plan.before.c_str()) != 0) {
                std::fprintf(stderr, "vantrel-bench: this failed: %s\n", plan.before.c_str());
                return {};
            }
            double seconds = 0;
            if (!run(commands[i], errors.Fd(), seconds)) {
                std::fprintf(stderr, "vantrel-bench: this run failed: %s\n", Joined(commands[i]).c_str());
                errors.Print();
                return {};
            }
            if (turn >= plan.warmups) times[i].push_back(seconds);
        }
    }
    std::vector<double> medians;
    for (const auto& list : times) medians.push_back(Median(list));
    return medians;
}

}  // namespace

std::vector<double> MedianRunTimes(const std::vector<Command>& commands, const TimingPlan& plan) {
    return Measure(commands, plan, [&](const Command& command, int errors, double& seconds) {
        const auto start = Clock::now();
        const pid_t pid = Start(command, plan.timer_slack_ns, errors);
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return Succeeded(status);
    });
}

namespace {

// The X connection, closed when the measurement ends.
struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

// Waits for a MapNotify of a top-level window; false after `limit` or when
// the program ended first.
bool WaitForMap(Display* display, pid_t pid, Clock::duration limit) {
    const auto until = Clock::now() + limit;
    const int fd = ConnectionNumber(display);
    while (Clock::now() < until) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            // A real top-level window; menus and tooltips bypass the window manager.
            if (event.type == MapNotify && !event.xmap.override_redirect) return true;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return false;
        pollfd wait{fd, POLLIN, 0};
        poll(&wait, 1, 10);
    }
    return false;
}

}  // namespace

std::vector<double> MedianTimesToMappedWindow(const std::vector<Command>& commands, const TimingPlan& plan) {
    DisplayHandle display(XOpenDisplay(nullptr));
    if (!display) {
        const char* name = std::getenv("DISPLAY");
        std::fprintf(stderr, "vantrel-bench: cannot open the display \"%s\"\n", name ? name : "");
        return {};
    }
    // Top-level windows are the root's children: their mapping reaches us as
    // a substructure notification, with no window manager in between.
    XSelectInput(display.get(), DefaultRootWindow(display.get()), SubstructureNotifyMask);
    XSync(display.get(), True);
    return Measure(commands, plan, [&](const Command& command, int errors, double& seconds) {
        XSync(display.get(), True);  // forget the previous run's windows
        const auto start = Clock::now();
        const pid_t pid = Start(command, plan.timer_slack_ns, errors);
        if (pid < 0) return false;
        const bool mapped = WaitForMap(display.get(), pid, std::chrono::seconds(30));
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        return mapped;
    });
}

}  // namespace vantrel::bench
