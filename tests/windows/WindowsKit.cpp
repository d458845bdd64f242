#include "WindowsKit.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>

#include "PipedProcess.h"
#include "PlatformDigest.h"
#include "hackrf_sim.h"

namespace vantrel::wintest {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder(const std::string& name_part) {
    std::mt19937_64 random(static_cast<std::uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^ ::GetCurrentProcessId()));
    m_path = fs::temp_directory_path() / ("vantrel-test-" + std::to_string(random() % 1000000000) + name_part);
    fs::create_directories(m_path);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

std::string ScratchFolder::File(const std::string& name) const {
    return Utf8Name((m_path / Utf8Path(name)).make_preferred());
}

fs::path Utf8Path(const std::string& name) { return fs::path(std::u8string(name.begin(), name.end())); }

std::string Utf8Name(const fs::path& path) {
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

Bytes ReadAll(const std::string& path) {
    Bytes bytes;
    if (std::FILE* file = ::_wfopen(Utf8Path(path).c_str(), L"rb")) {
        unsigned char block[65536];
        std::size_t n;
        while ((n = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + n);
        std::fclose(file);
    }
    return bytes;
}

void WriteAll(const std::string& path, const Bytes& bytes) {
    std::FILE* file = ::_wfopen(Utf8Path(path).c_str(), L"wb");
    if (file == nullptr) throw std::runtime_error("cannot write " + path);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

std::string Md5Of(const Bytes& bytes) {
    StreamDigest digest(DigestKind::Md5);
    digest.Update(bytes.data(), bytes.size());
    return digest.HexFinal();
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::vector<std::string> TemporaryFilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = Utf8Name(entry.path().filename());
        if (name.front() == '.') names.push_back(name);
    }
    return names;
}

Bytes TextTrapImage(std::size_t size) {
    Bytes image(size);
    const std::uint8_t traps[] = {'\r', '\n', 0x1A, '\r', '\r', '\n', 0x00, 0xFF, '\n', 0x1A};
    for (std::size_t i = 0; i < size; ++i) image[i] = traps[i % sizeof traps];
    const std::uint32_t words[2] = {0x20008000, 0x10000195};
    for (int w = 0; w < 2; ++w)
        for (int b = 0; b < 4; ++b) image[w * 4 + b] = std::uint8_t(words[w] >> (8 * b));
    return image;
}

Bytes FlashHolding(const Bytes& image) {
    Bytes flash(hackrf_sim::kFlashSize, 0xFF);
    std::copy(image.begin(), image.end(), flash.begin());
    return flash;
}

// --- vantrel-cli.exe as a child process ---

namespace {

std::string BesideThisProgram(const std::string& name) {
    char buffer[MAX_PATH];
    const DWORD n = ::GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    return (fs::path(std::string(buffer, n)).parent_path() / name).string();
}

// Reads a pipe to its end on a thread of its own, so that neither stream blocks the other.
struct PipeReader {
    HANDLE pipe = nullptr;
    std::mutex mutex;
    std::string text;
    std::thread thread;
    void Start() {
        thread = std::thread([this] {
            char buffer[4096];
            DWORD n = 0;
            while (::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) {
                const std::lock_guard lock(mutex);
                text.append(buffer, n);
            }
        });
    }
    std::string Text() {
        const std::lock_guard lock(mutex);
        std::string copy;
        // The console runtime writes CR LF; the tests compare lines.
        for (const char c : text)
            if (c != '\r') copy += c;
        return copy;
    }
};

}  // namespace

struct RunningCli::State {
    PROCESS_INFORMATION process{};
    PipeReader out, err;
    bool finished = false;
    ProgramResult result;
};

RunningCli::RunningCli(const std::vector<std::string>& args,
                       const std::vector<std::pair<std::string, std::string>>& environment,
                       bool own_process_group, const char* program_name)
    : m_state(new State) {
    const std::string program = BesideThisProgram(program_name);
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());

    // This process's environment with the extra variables set on top.
    std::map<std::string, std::string> variables;
    // As UTF-8, which is how the block reaches the child.
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        for (wchar_t* p = block; *p != L'\0'; p += std::wcslen(p) + 1) {
            const std::string entry = Utf8Name(fs::path(p));
            const auto equals = entry.find('=', 1);
            if (equals != std::string::npos) variables[entry.substr(0, equals)] = entry.substr(equals + 1);
        }
        ::FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : environment) variables[name] = value;
    std::string env_block;
    for (const auto& [name, value] : variables) env_block += name + "=" + value + '\0';
    env_block += '\0';

    const PipedProcess piped = StartPiped(argv, env_block, own_process_group);
    if (!piped.started) {
        m_state->finished = true;
        m_state->result.err = "cannot start " + program + ": error " + std::to_string(piped.error);
        return;
    }
    m_state->process.hProcess = reinterpret_cast<HANDLE>(piped.process);
    m_state->process.dwProcessId = piped.id;
    m_state->out.pipe = reinterpret_cast<HANDLE>(piped.out);
    m_state->err.pipe = reinterpret_cast<HANDLE>(piped.err);
    m_state->out.Start();
    m_state->err.Start();
}

RunningCli::~RunningCli() {
    if (!m_state->finished) {
        ::TerminateProcess(m_state->process.hProcess, 1);
        Finish();
    }
    delete m_state;
}

namespace {

BOOL WINAPI IgnoreCtrlC(DWORD event) { return event == CTRL_C_EVENT; }

}  // namespace

bool RunningCli::PressCtrlC() {
    static const bool ignoring = ::SetConsoleCtrlHandler(IgnoreCtrlC, TRUE) != 0;
    return ignoring && ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
}

unsigned long RunningCli::ProcessId() const { return m_state->process.dwProcessId; }

std::string RunningCli::ErrSoFar() { return m_state->err.Text(); }

ProgramResult RunningCli::Finish() {
    if (m_state->finished) return m_state->result;
    m_state->finished = true;
    ::WaitForSingleObject(m_state->process.hProcess, INFINITE);
    DWORD code = 1;
    ::GetExitCodeProcess(m_state->process.hProcess, &code);
    m_state->out.thread.join();
    m_state->err.thread.join();
    ::CloseHandle(m_state->out.pipe);
    ::CloseHandle(m_state->err.pipe);
    ::CloseHandle(m_state->process.hProcess);
    m_state->result = {static_cast<int>(code), m_state->out.Text(), m_state->err.Text()};
    return m_state->result;
}

ProgramResult RunCli(const std::vector<std::string>& args,
                     const std::vector<std::pair<std::string, std::string>>& environment) {
    RunningCli cli(args, environment);
    return cli.Finish();
}

// --- The loopback HTTP server ---

LoopbackHttp::LoopbackHttp() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (listener == INVALID_SOCKET ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    int length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_listener = listener;
    m_thread = std::thread([this] { Loop(); });
}

LoopbackHttp::~LoopbackHttp() {
    m_stop = true;
    ::closesocket(static_cast<SOCKET>(m_listener));
    m_thread.join();
    ::WSACleanup();
}

void LoopbackHttp::Serve(const std::string& path, std::string body, int status) {
    const std::lock_guard lock(m_mutex);
    m_answers[path] = {status, std::move(body)};
}

std::string LoopbackHttp::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }

std::vector<std::string> LoopbackHttp::Requests() {
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

void LoopbackHttp::Loop() {
    while (!m_stop) {
        const SOCKET client = ::accept(static_cast<SOCKET>(m_listener), nullptr, nullptr);
        if (client == INVALID_SOCKET) break;
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const int n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        const auto first_space = request.find(' ');
        const auto second_space = request.find(' ', first_space + 1);
        std::string path = first_space == std::string::npos
                               ? std::string()
                               : request.substr(first_space + 1, second_space - first_space - 1);
        int status = 404;
        std::string body = "not here";
        {
            const std::lock_guard lock(m_mutex);
            m_requests.push_back(path);
            if (const auto found = m_answers.find(path); found != m_answers.end()) {
                status = found->second.first;
                body = found->second.second;
            }
        }
        const std::string head = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") +
                                 "\r\nContent-Length: " + std::to_string(body.size()) +
                                 "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
        const std::string answer = head + body;
        std::size_t sent = 0;
        while (sent < answer.size()) {
            const int n = ::send(client, answer.data() + sent, static_cast<int>(answer.size() - sent), 0);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(client, SD_SEND);
        ::closesocket(client);
    }
}

}  // namespace vantrel::wintest
