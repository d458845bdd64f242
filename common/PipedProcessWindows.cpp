/*
 * Starts a child process whose output the caller reads through two pipes. StartPiped makes the
 * pipes, joins the arguments into one command line with QuotedArgument, starts the child on the
 * write ends and then closes its own copies of them. On success the process handle and both read
 * ends belong to the caller; on failure the pipe handles are closed here and the result carries
 * the error code.
 */
#include "PipedProcess.h"

#include <windows.h>

#include "Utf16Windows.h"

namespace vantrel {

std::string QuotedArgument(const std::string& argument) {
    // An empty argument must go on to be quoted as "", or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: a\"b holds one, so 2 * 1 + 1 = 3 are
        // written before the quote, while those in C:\my dir stay single.
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    // Trailing backslashes now stand before the closing quote, and doubling them keeps it from
    // being read as a literal quote.
    quoted.append(2 * backslashes, '\\');
    return quoted + "\"";
}

PipedProcess StartPiped(const std::vector<std::string>& argv, const std::string& environment,
                        bool own_process_group) {
    PipedProcess piped;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE reads[2] = {nullptr, nullptr};
    HANDLE writes[2] = {nullptr, nullptr};
    auto close_all = [&] {
        for (HANDLE h : reads) if (h != nullptr) ::CloseHandle(h);
        for (HANDLE h : writes) if (h != nullptr) ::CloseHandle(h);
    };
    for (int s = 0; s < 2; ++s) {
        // Only the write ends go to the child.
        if (!::CreatePipe(&reads[s], &writes[s], &inherit, 0) ||
            !::SetHandleInformation(reads[s], HANDLE_FLAG_INHERIT, 0)) {
            // The error is taken before close_all, whose calls could change it.
            piped.error = ::GetLastError();
            close_all();
            return piped;
        }
    }

    std::string command_line;
    for (const std::string& argument : argv) {
        if (!command_line.empty()) command_line += ' ';
        command_line += QuotedArgument(argument);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    // STARTF_USESTDHANDLES applies to all three streams, so stdin has to be given as well.
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writes[0];
    startup.hStdError = writes[1];
    PROCESS_INFORMATION process{};
    // UTF-16 throughout, the environment block's NULs included.
    std::wstring wide_command_line = Utf16Of(command_line);
    std::wstring block = Utf16Of(environment);
    const DWORD flags = CREATE_UNICODE_ENVIRONMENT | (own_process_group ? CREATE_NEW_PROCESS_GROUP : 0);
    // argv must hold at least the program's path. CreateProcessW may write into the command line,
    // hence the writable buffer; TRUE lets the child inherit the write ends.
    const BOOL started = ::CreateProcessW(WidePath(argv[0]).c_str(), wide_command_line.data(), nullptr, nullptr,
                                          TRUE, flags, block.empty() ? nullptr : block.data(), nullptr, &startup,
                                          &process);
    piped.error = started ? 0 : ::GetLastError();
    // This process's copies of the write ends go, so that the child's exit
    // shows as the end of its streams.
    ::CloseHandle(writes[0]);
    ::CloseHandle(writes[1]);
    // Nulled so that close_all, on the failure path below, does not close them twice.
    writes[0] = writes[1] = nullptr;
    if (!started) {
        close_all();
        return piped;
    }
    ::CloseHandle(process.hThread);
    piped.started = true;
    piped.process = reinterpret_cast<std::intptr_t>(process.hProcess);
    piped.id = process.dwProcessId;
    piped.out = reinterpret_cast<std::intptr_t>(reads[0]);
    piped.err = reinterpret_cast<std::intptr_t>(reads[1]);
    return piped;
}

}  // namespace vantrel
