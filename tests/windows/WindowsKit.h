#pragma once

// What the Windows tests share: scratch folders, vantrel-cli.exe run as a
// child process with its own environment, and a loopback HTTP server.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vantrel::wintest {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under the system's temporary folder, removed at the end.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name_part = "");
    ~ScratchFolder();
    const std::filesystem::path& Path() const { return m_path; }
    // A name in it, with Windows' own backslashes.
    std::string File(const std::string& name) const;

private:
    std::filesystem::path m_path;
};

// Names are UTF-8 here, as in the programs; std::filesystem's own narrow
// strings are in the ANSI code page on Windows.
std::filesystem::path Utf8Path(const std::string& name);
std::string Utf8Name(const std::filesystem::path& path);

Bytes ReadAll(const std::string& path);
void WriteAll(const std::string& path, const Bytes& bytes);
std::string Md5Of(const Bytes& bytes);
std::string Text(const Bytes& bytes);

// The names in `folder` and below that start with a dot: the programs'
// temporary files, which none of them may leave behind.
std::vector<std::string> TemporaryFilesIn(const std::filesystem::path& folder);

// An image that the image check accepts (a Cortex-M vector table first),
// then bytes that a text-mode stream would change: CR, LF and the old
// end-of-file mark 0x1A.
Bytes TextTrapImage(std::size_t size);

// The whole simulated flash after writing `image` onto an erased chip.
Bytes FlashHolding(const Bytes& image);

struct ProgramResult {
    int code = -1;
    std::string out;
    std::string err;
};

// vantrel-cli.exe (or `program`, beside this test program), started with
// `args` and the extra environment variables; in a process group of its own
// unless it is to share this one's Ctrl-C.
class RunningCli {
public:
    RunningCli(const std::vector<std::string>& args,
               const std::vector<std::pair<std::string, std::string>>& environment,
               bool own_process_group = true, const char* program = "vantrel-cli.exe");
    ~RunningCli();

    // Its process id; 0 when it could not be started.
    unsigned long ProcessId() const;

    // Presses Ctrl-C in the console that this process shares with it (this
    // process ignores it); false where there is no console, as under wine
    // without a terminal.
    static bool PressCtrlC();
    // Waits for its end; its output and exit code.
    ProgramResult Finish();
    // What it wrote to stderr so far.
    std::string ErrSoFar();

private:
    struct State;
    State* m_state;
};

ProgramResult RunCli(const std::vector<std::string>& args,
                     const std::vector<std::pair<std::string, std::string>>& environment = {});

// An HTTP/1.1 server on 127.0.0.1 that answers GETs from a table of paths;
// unknown paths get 404. Each answer closes its connection.
class LoopbackHttp {
public:
    LoopbackHttp();
    ~LoopbackHttp();
    void Serve(const std::string& path, std::string body, int status = 200);
    std::string BaseUrl() const;
    std::vector<std::string> Requests();

private:
    void Loop();
    std::uintptr_t m_listener;
    int m_port = 0;
    std::mutex m_mutex;
    std::map<std::string, std::pair<int, std::string>> m_answers;
    std::vector<std::string> m_requests;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace vantrel::wintest
