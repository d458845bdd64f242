#pragma once

// Runs a call with the process's stdout and stderr sent to two files of their
// own, so a test sees exactly which bytes went to which stream.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

#include "KitPlatform.h"

namespace vantrel::test {

struct Console {
    std::string out;
    std::string err;
};

namespace detail {

class Redirect {
public:
    Redirect(std::FILE* stream, int fd) : m_stream(stream), m_fd(fd), m_file(std::tmpfile()) {
        // Windows' tmpfile() puts its files in the root of the drive, where
        // test programs running side by side may take the same name: then a
        // file of its own in a fresh folder.
        if (m_file == nullptr) {
            m_folder = MakeFreshFolder("vantrel-console-");
            m_file = std::fopen((m_folder / "captured").string().c_str(), "w+b");
        }
        if (m_file == nullptr) throw std::runtime_error("cannot capture the console");
        std::fflush(m_stream);
        m_saved = ::dup(m_fd);
        ::dup2(::fileno(m_file), m_fd);
    }
    ~Redirect() {
        Restore();
        std::fclose(m_file);
        std::error_code ignored;
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ignored);
    }
    void Restore() {
        if (m_saved < 0) return;
        std::fflush(m_stream);
        ::dup2(m_saved, m_fd);
        ::close(m_saved);
        m_saved = -1;
    }
    std::string Text() {
        Restore();
        std::string text;
        std::rewind(m_file);
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0) text.append(buffer, n);
        return text;
    }

private:
    std::FILE* m_stream;
    int m_fd;
    std::filesystem::path m_folder;
    std::FILE* m_file;
    int m_saved = -1;
};

}  // namespace detail

// Calls `call()`, returning its result and filling `console` with what it
// wrote to each stream.
template <typename Call>
auto CaptureConsole(Console& console, Call&& call) {
    detail::Redirect out(stdout, STDOUT_FILENO);
    detail::Redirect err(stderr, STDERR_FILENO);
    auto result = std::forward<Call>(call)();
    console.out = out.Text();
    console.err = err.Text();
    return result;
}

}  // namespace vantrel::test
