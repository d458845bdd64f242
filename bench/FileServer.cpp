#include "FileServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "FileDigest.h"

namespace vantrel::bench {

namespace {

// A file descriptor closed at the end of its scope.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd;
};

bool ReadRequestHead(int client, std::string& head) {
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = read(client, buffer, sizeof buffer);
        if (n <= 0 || head.size() > 65536) return false;
        head.append(buffer, std::size_t(n));
    }
    return head.rfind("GET ", 0) == 0;
}

// The path of a request's first line.
std::string RequestPath(const std::string& head) {
    const std::size_t start = head.find(' ') + 1;
    return head.substr(start, head.find_first_of(" ?", start) - start);
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool WriteAll(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

void SendFile(int client, int file, off_t size) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                             std::to_string(size) + "\r\nConnection: close\r\n\r\n";
    if (!WriteAll(client, head)) return;
    off_t offset = 0;
    while (offset < size) {
        if (sendfile(client, file, &offset, std::size_t(size - offset)) <= 0) return;
    }
    shutdown(client, SHUT_WR);
}

// Answers every GET with the file; with a release, its API requests with
// `release` (or a 304 to the ETag).
void Answer(int client, int file, off_t size, const std::string* release) {
    std::string head;
    if (!ReadRequestHead(client, head)) return;
    if (release == nullptr || !EndsWith(RequestPath(head), "/releases/latest")) return SendFile(client, file, size);
    const bool known = head.find("If-None-Match: \"bench\"") != std::string::npos;
    WriteAll(client, known ? "HTTP/1.1 304 Not Modified\r\nETag: \"bench\"\r\nConnection: close\r\n\r\n"
                           : "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nETag: \"bench\"\r\n"
                             "Content-Length: " + std::to_string(release->size()) +
                                 "\r\nConnection: close\r\n\r\n" + *release);
    shutdown(client, SHUT_WR);
}

int Serve(const std::string& path, const std::string* asset_name, int max_requests, unsigned max_seconds) {
    Fd file(open(path.c_str(), O_RDONLY));
    struct stat info {};
    if (!file || fstat(file.get(), &info) != 0) {
        std::perror(path.c_str());
        return 1;
    }
    Fd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (!listener || bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener.get(), 16) != 0 ||
        getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("loopback listener");
        return 1;
    }
    std::string release;
    if (asset_name != nullptr) {
        std::string digest;
        if (ComputeFileSha256(path, digest) != 0) {
            std::perror(path.c_str());
            return 1;
        }
        release = R"({"tag_name": "v0.0.0", "name": "bench", "prerelease": false, "draft": false,
                      "assets": [{"name": ")" + *asset_name + R"(", "state": "uploaded", "size": )" +
                  std::to_string(info.st_size) + R"(, "digest": "sha256:)" + digest +
                  R"(", "browser_download_url": "http://127.0.0.1:)" + std::to_string(ntohs(address.sin_port)) +
                  "/" + *asset_name + "\"}]}";
    }
    std::printf("%d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    alarm(max_seconds);  // the default action ends the process: a forgotten server goes away
    for (int served = 0; served < max_requests; ++served) {
        Fd client(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client) continue;
        Answer(client.get(), file.get(), info.st_size, asset_name ? &release : nullptr);
    }
    return 0;
}

}  // namespace

int ServeFile(const std::string& path, int max_requests, unsigned max_seconds) {
    return Serve(path, nullptr, max_requests, max_seconds);
}

int ServeRelease(const std::string& path, const std::string& asset_name, int max_requests,
                 unsigned max_seconds) {
    return Serve(path, &asset_name, max_requests, max_seconds);
}

}  // namespace vantrel::bench
