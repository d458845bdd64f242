#pragma once

// Runs a call with the process's stdout and stderr sent to two files of their
// own, so a test sees exactly which bytes went to which stream.

#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

namespace vantrel::test {

struct Console {
    std::string out;
    std::string err;
};

namespace detail {

class Redirect {
public:
    Redirect(std::FILE* stream, int fd) : m_stream(stream), m_fd(fd), m_file(std::tmpfile()) {
        if (m_file == nullptr) throw std::runtime_error("tmpfile failed");
        std::fflush(m_stream);
        m_saved = ::dup(m_fd);
        ::dup2(::fileno(m_file), m_fd);
    }
    ~Redirect() {
        Restore();
        std::fclose(m_file);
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
