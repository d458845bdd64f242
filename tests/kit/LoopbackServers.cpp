#include "LoopbackServers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <stdexcept>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace vantrel::test {

std::string LoopbackBaseUrl(int port, bool tls)
{
    return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port);
}

// ---------------------------------------------------------------- HttpServer

HttpServer::HttpServer() : HttpServer(std::make_unique<httplib::Server>(), false) {}

HttpServer::HttpServer(std::unique_ptr<httplib::Server> server, bool tls)
    : m_server(std::move(server)), m_tls(tls)
{
    if (!m_server->is_valid())
        throw std::runtime_error("loopback server could not be set up");
    // One route table for every method, so that unexpected requests are
    // recorded as well.
    m_server->set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            Dispatch(request, response);
            return httplib::Server::HandlerResponse::Handled;
        });
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("loopback server could not bind");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() is a no-op until the accept loop runs, so wait for it.
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpServer::~HttpServer()
{
    m_server->stop();
    m_thread.join();
}

std::string HttpServer::BaseUrl() const { return LoopbackBaseUrl(m_port, m_tls); }

void HttpServer::Serve(const std::string& path, const std::string& body, int status,
                       const std::string& contentType)
{
    Handle(path, [body, status, contentType](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content(body, contentType.c_str());
    });
}

void HttpServer::Redirect(const std::string& path, const std::string& location, int status,
                          const std::string& body)
{
    Handle(path, [location, status, body](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_header("Location", location);
        res.set_content(body, "text/html");
    });
}

void HttpServer::Handle(const std::string& path, RequestHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_routes[path] = std::move(handler);
}

std::vector<std::string> HttpServer::RequestedPaths() const
{
    std::lock_guard lock(m_mutex);
    return m_requested;
}

std::size_t HttpServer::RequestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requested.size();
}

std::size_t HttpServer::RequestCount(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    std::size_t n = 0;
    for (const auto& p : m_requested)
        n += (p == path);
    return n;
}

void HttpServer::Dispatch(const httplib::Request& request, httplib::Response& response)
{
    RequestHandler handler;
    {
        std::lock_guard lock(m_mutex);
        m_requested.push_back(request.path);
        auto it = m_routes.find(request.path);
        if (it != m_routes.end())
            handler = it->second;
    }
    if (handler) {
        handler(request, response);
    } else {
        response.status = 404;
    }
}

// ----------------------------------------------------------- TestCertificate

TestCertificate::TestCertificate(const std::string& commonName,
                                 const std::vector<std::string>& dnsNames,
                                 const std::vector<std::string>& ipAddresses)
{
    key = EVP_EC_gen("P-256");
    cert = X509_new();
    if (!key || !cert)
        throw std::runtime_error("certificate: out of memory");
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                               -1, 0);
    X509_set_issuer_name(cert, name);

    std::string san;
    for (const auto& d : dnsNames)
        san += (san.empty() ? "" : ",") + std::string("DNS:") + d;
    for (const auto& ip : ipAddresses)
        san += (san.empty() ? "" : ",") + std::string("IP:") + ip;
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    auto addExtension = [&](int nid, const std::string& value) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
        if (!ext)
            throw std::runtime_error("certificate: bad extension " + value);
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    };
    addExtension(NID_basic_constraints, "critical,CA:TRUE");
    if (!san.empty())
        addExtension(NID_subject_alt_name, san);
    if (X509_sign(cert, key, EVP_sha256()) == 0)
        throw std::runtime_error("certificate: signing failed");
}

TestCertificate::~TestCertificate()
{
    X509_free(cert);
    EVP_PKEY_free(key);
}

std::string TestCertificate::Pem() const
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return pem;
}

void TestCertificate::WritePem(const std::string& path) const
{
    std::ofstream(path, std::ios::binary) << Pem();
}

// --------------------------------------------------------------- HttpsServer

HttpsServer::HttpsServer(const std::string& commonName, const std::vector<std::string>& dnsNames,
                         const std::vector<std::string>& ipAddresses)
    : HttpsServer(std::make_unique<TestCertificate>(commonName, dnsNames, ipAddresses))
{
}

// SSLServer takes its own references to the certificate and key.
HttpsServer::HttpsServer(std::unique_ptr<TestCertificate> certificate)
    : HttpServer(std::make_unique<httplib::SSLServer>(certificate->cert, certificate->key), true),
      m_certificate(std::move(certificate))
{
}

HttpsServer::~HttpsServer() = default;

std::string HttpsServer::LocalhostUrl(const std::string& path) const
{
    return "https://localhost:" + std::to_string(Port()) + path;
}

// -------------------------------------------------------------- SocketServer

namespace {

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

SocketServer::SocketServer(int backlog)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listen, backlog) != 0)
        throw std::runtime_error("socket server could not listen");
    socklen_t length = sizeof address;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
}

SocketServer::~SocketServer()
{
    if (m_thread.joinable()) {
        char wake = 0;
        (void)!::write(m_wake[1], &wake, 1);
        m_thread.join();
        ::close(m_wake[0]);
        ::close(m_wake[1]);
    }
    for (int fd : m_open)
        ::close(fd);
    ::close(m_listen);
}

void SocketServer::StartAccepting(std::function<void(int)> serve)
{
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        throw std::runtime_error("socket server: no pipe");
    m_thread = std::thread([this, serve = std::move(serve)] {
        for (;;) {
            pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0)
                continue;
            if (fds[1].revents)
                return;
            int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            ++m_accepted;
            serve(fd);
            std::lock_guard lock(m_mutex);
            m_open.push_back(fd);
        }
    });
}

SilentServer::SilentServer() : SocketServer(16)
{
    StartAccepting([](int) {});
}

namespace {

// Reads the request head first so that the client sees its request taken,
// then sends `reply`.
void ReadHeadThenSend(int fd, const std::string& reply)
{
    std::string request;
    char buffer[1024];
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0)
            break;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    (void)!::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
}

std::string ShortHead(std::size_t announcedLength)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
           std::to_string(announcedLength) + "\r\nConnection: close\r\n\r\n";
}

}  // namespace

CutOffServer::CutOffServer(std::string head, std::string bodyPart) : SocketServer(16)
{
    StartAccepting([reply = head + bodyPart](int fd) {
        ReadHeadThenSend(fd, reply);
        ::shutdown(fd, SHUT_RDWR);
    });
}

std::unique_ptr<CutOffServer> CutOffServer::Short(const std::string& bodyPart,
                                                  std::size_t announcedLength)
{
    return std::make_unique<CutOffServer>(ShortHead(announcedLength), bodyPart);
}

StallingServer::StallingServer(std::string head, std::string bodyPart) : SocketServer(16)
{
    StartAccepting([reply = head + bodyPart](int fd) { ReadHeadThenSend(fd, reply); });
}

std::unique_ptr<StallingServer> StallingServer::Short(const std::string& bodyPart,
                                                      std::size_t announcedLength)
{
    return std::make_unique<StallingServer>(ShortHead(announcedLength), bodyPart);
}

EndlessBodyServer::EndlessBodyServer(std::size_t cap) : SocketServer(16)
{
    StartAccepting([sent = m_sent, cap](int fd) {
        ReadHeadThenSend(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                             "Connection: close\r\n\r\n");
        // A client that stops reading without hanging up must not hold the
        // server's thread for ever.
        timeval timeout{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        const std::string chunk(64 * 1024, 'x');
        std::size_t total = 0;
        while (total < cap) {
            const ssize_t n = ::send(fd, chunk.data(), std::min(chunk.size(), cap - total),
                                     MSG_NOSIGNAL);
            if (n <= 0)
                break;
            total += static_cast<std::size_t>(n);
            *sent += static_cast<std::size_t>(n);
        }
        ::shutdown(fd, SHUT_RDWR);
    });
}

// With a backlog of 0 Linux queues one completed connection; once that slot
// is taken and nobody accepts, further SYNs are dropped and the client keeps
// retransmitting. Fill until a probe connect really hangs.
NeverAcceptingServer::NeverAcceptingServer() : SocketServer(0)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address = Loopback(Port());
        int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        if (rc == 0) {
            m_fillers.push_back(fd);
            continue;
        }
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 200) == 0) {
            ::close(fd);  // the queue is full: this attempt hung
            return;
        }
        m_fillers.push_back(fd);
    }
    throw std::runtime_error("accept queue could not be filled");
}

NeverAcceptingServer::~NeverAcceptingServer()
{
    for (int fd : m_fillers)
        ::close(fd);
}

}  // namespace vantrel::test
