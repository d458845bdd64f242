// ChildProcesses on Windows: CreateProcess with pipes. `pid` holds the process
// handle and each stream's `fd` the handle of its pipe's read end; a child
// starts in a process group of its own, so that a Ctrl-C in the console
// reaches only the parent, which passes a stop on as Ctrl-Break and through
// the child's stop event (see PassedOnStopEventName).

#include <windows.h>

#include <cerrno>

#include "ChildProcesses.h"
#include "Interrupt.h"
#include "PipedProcess.h"

namespace vantrel::cli {

namespace {

// The pause after a pass over the pipes that read nothing. PeekNamedPipe returns at once, so
// without a pause Wait would spin while the children are silent.
constexpr DWORD kIdleMilliseconds = 20;

// Widens a stored number back to a HANDLE. An `int` passed here is extended with its sign, which
// suits Windows handles, as they have only 32 significant bits.
HANDLE AsHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// Resets `fd` to -1, so that closing again does nothing: the destructor runs this on streams that
// Wait has already closed.
void CloseStream(int& fd) {
    if (fd != -1) ::CloseHandle(AsHandle(fd));
    fd = -1;
}

// Start reports failures as errno values, as the header promises, so that a caller can hand them
// to strerror. A Windows error with no case here becomes EIO.
int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return ENOENT;
        case ERROR_ACCESS_DENIED: return EACCES;
        case ERROR_BAD_EXE_FORMAT: return ENOEXEC;
        case ERROR_NOT_ENOUGH_MEMORY: return ENOMEM;
        default: return EIO;
    }
}

}  // namespace

ChildProcesses::~ChildProcesses() {
    for (Child& child : children_) {
        for (Stream& stream : child.streams) CloseStream(stream.fd);
        if (child.pid != -1 && !child.reaped) {
            ::TerminateProcess(AsHandle(child.pid), 1);
            // TerminateProcess only asks for the end and returns, so the blocking Reap waits until
            // the process is gone. The handle is closed after that, because Reap waits on it.
            Reap(child, true);
        }
        if (child.pid != -1) ::CloseHandle(AsHandle(child.pid));
        if (child.stop_event != 0) ::CloseHandle(AsHandle(child.stop_event));
    }
}

std::size_t ChildProcesses::Start(const std::vector<std::string>& argv) {
    // The entry is added before the start is tried, so a child that could not be started has a
    // number and an Ending too. Its `pid` stays -1, which Wait, Reap and the destructor take as
    // nothing to do.
    children_.emplace_back();
    Child& child = children_.back();
    const std::size_t number = children_.size() - 1;

    const PipedProcess piped = StartPiped(argv, std::string(), true);
    if (!piped.started) {
        child.ending.start_error = ErrnoOf(piped.error);
        return number;
    }
    child.pid = piped.process;
    child.ending.started = true;
    // The name is made from the process id, so the event is created after the child. It is a
    // manual-reset event, initially unset: once set it stays set, however late it is looked at. A
    // failed creation leaves 0, which Wait skips.
    child.stop_event = reinterpret_cast<std::intptr_t>(
        ::CreateEventA(nullptr, TRUE, FALSE, PassedOnStopEventName(piped.id).c_str()));
    child.streams[0].fd = static_cast<int>(piped.out);
    child.streams[1].fd = static_cast<int>(piped.err);
    return number;
}

void ChildProcesses::Wait(const LineSink& sink, const StopSignal& stop) {
    bool passed_on = false;
    for (;;) {
        if (!passed_on) {
            // Once a signal has been named, `stop` is not asked again. Its number is not used
            // further: whichever it is, the children get their event and a Ctrl-Break.
            if (stop() != 0) {
                passed_on = true;
                for (Child& child : children_) {
                    if (child.pid == -1 || child.reaped) continue;
                    if (child.stop_event != 0) ::SetEvent(AsHandle(child.stop_event));
                    ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, ::GetProcessId(AsHandle(child.pid)));
                }
            }
        }
        bool open = false;
        bool read_any = false;
        for (std::size_t c = 0; c < children_.size(); ++c) {
            for (int s = 0; s < 2; ++s) {
                Stream& stream = children_[c].streams[s];
                if (stream.fd == -1) continue;
                open = true;
                const HANDLE pipe = AsHandle(stream.fd);
                DWORD available = 0;
                char buffer[4096];
                DWORD n = 0;
                // ReadFile is called only when bytes are waiting, so one silent child cannot hold
                // up the others. The peek fails once the write end is closed and the pipe is
                // drained, which counts as the end of the stream.
                const bool ended = !::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) ||
                                   (available > 0 && !::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr));
                if (ended) {
                    // The last line may lack its newline; it is passed on here or it would be
                    // lost.
                    if (!stream.pending.empty()) sink(c, s == 1, stream.pending);
                    stream.pending.clear();
                    CloseStream(stream.fd);
                    continue;
                }
                if (n == 0) continue;
                read_any = true;
                // A read may stop in the middle of a line. After "ab\ncd" the sink gets "ab" and
                // "cd" stays pending; a following "e\r\n" completes it as "cde".
                stream.pending.append(buffer, n);
                std::size_t start = 0;
                for (auto end = stream.pending.find('\n'); end != std::string::npos;
                     end = stream.pending.find('\n', start)) {
                    std::string line = stream.pending.substr(start, end - start);
                    if (!line.empty() && line.back() == '\r') line.pop_back();
                    sink(c, s == 1, line);
                    start = end + 1;
                }
                stream.pending.erase(0, start);
            }
        }
        // The loop ends when the pipes have closed, not when the processes have; the blocking Reap
        // below then collects the exit codes.
        if (!open) break;
        if (!read_any) ::Sleep(kIdleMilliseconds);
    }
    for (Child& child : children_) Reap(child, true);
}

void ChildProcesses::Reap(Child& child, bool block) {
    if (child.pid == -1 || child.reaped) return;
    const HANDLE process = AsHandle(child.pid);
    if (::WaitForSingleObject(process, block ? INFINITE : 0) != WAIT_OBJECT_0) return;
    DWORD code = 1;
    ::GetExitCodeProcess(process, &code);
    child.reaped = true;
    // Windows has no ending by signal, so `exited` is set however the child ended. A crash shows
    // as its status code, which may turn negative in the cast: 0xC0000005 gives -1073741819.
    child.ending.exited = true;
    child.ending.exit_code = static_cast<int>(code);
}

}  // namespace vantrel::cli
