#pragma once

// Servers that tests start on 127.0.0.1 to give the downloader real answers:
// cpp-httplib for well-formed HTTP and HTTPS, plain sockets where a test needs
// a server that misbehaves (silence, a cut-off body, a connection that never
// completes). Each server picks an ephemeral port, runs on its own thread and
// stops in its destructor.

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#if VANTREL_TEST_TLS
#include <openssl/evp.h>
#include <openssl/x509.h>
#endif

#include "KitSockets.h"

namespace vantrel::test {

// "http://127.0.0.1:PORT" (or https).
std::string LoopbackBaseUrl(int port, bool tls = false);

using RequestHandler = std::function<void(const httplib::Request&, httplib::Response&)>;

// An HTTP server with routes that may be changed while it runs. Unknown paths
// get 404 with an empty body. Every request is recorded before it is answered.
class HttpServer {
public:
    HttpServer();
    virtual ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int Port() const { return m_port; }
    std::string BaseUrl() const;
    std::string Url(const std::string& path) const { return BaseUrl() + path; }

    // Answers GET `path` with a fixed status and body.
    void Serve(const std::string& path, const std::string& body, int status = 200,
               const std::string& contentType = "application/octet-stream");
    // Answers GET `path` with a redirect to `location` (absolute URL or path).
    void Redirect(const std::string& path, const std::string& location, int status = 302,
                  const std::string& body = "");
    // Answers GET `path` with a handler of the test's own.
    void Handle(const std::string& path, RequestHandler handler);

    // Paths (without query) of the requests received so far, in arrival order.
    std::vector<std::string> RequestedPaths() const;
    std::size_t RequestCount() const;
    std::size_t RequestCount(const std::string& path) const;
    bool WasRequested(const std::string& path) const { return RequestCount(path) != 0; }
    // The `name` header of each request for `path`, in arrival order; empty
    // for a request that sent none.
    std::vector<std::string> HeaderOf(const std::string& path, const std::string& name) const;

protected:
    HttpServer(std::unique_ptr<httplib::Server> server, bool tls);

private:
    void Dispatch(const httplib::Request& request, httplib::Response& response);

    std::unique_ptr<httplib::Server> m_server;
    bool m_tls = false;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::map<std::string, RequestHandler> m_routes;
    std::vector<std::string> m_requested;
    std::vector<httplib::Headers> m_headers;  // of each request in m_requested
};

// HTTPS needs OpenSSL, which the Windows build goes without
// (VANTREL_TEST_TLS is 0 there); the cases that need it are left out there.
#if VANTREL_TEST_TLS
// A self-signed certificate and key made at run time.
struct TestCertificate {
    TestCertificate(const std::string& commonName, const std::vector<std::string>& dnsNames,
                    const std::vector<std::string>& ipAddresses);
    ~TestCertificate();
    TestCertificate(const TestCertificate&) = delete;
    TestCertificate& operator=(const TestCertificate&) = delete;

    std::string Pem() const;                 // the certificate in PEM form
    void WritePem(const std::string& path) const;

    X509* cert = nullptr;
    EVP_PKEY* key = nullptr;
};

// The same routes and records as HttpServer, over TLS with a freshly made
// self-signed certificate. The default names the certificate for "localhost"
// only, so https://127.0.0.1 fails the host-name check even when the
// certificate is trusted.
class HttpsServer : public HttpServer {
public:
    explicit HttpsServer(const std::string& commonName = "localhost",
                         const std::vector<std::string>& dnsNames = {"localhost"},
                         const std::vector<std::string>& ipAddresses = {});
    ~HttpsServer() override;

    // BaseUrl() and Url() name https://127.0.0.1:PORT; this names the same
    // server as https://localhost:PORT.
    std::string LocalhostUrl(const std::string& path) const;
    const TestCertificate& Certificate() const { return *m_certificate; }

private:
    explicit HttpsServer(std::unique_ptr<TestCertificate> certificate);
    std::unique_ptr<TestCertificate> m_certificate;
};

#endif

// Plain-socket servers. All listen on 127.0.0.1 with an ephemeral port.
class SocketServer {
public:
    virtual ~SocketServer();
    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;

    int Port() const { return m_port; }
    std::string BaseUrl() const { return LoopbackBaseUrl(m_port); }
    std::string Url(const std::string& path) const { return BaseUrl() + path; }
    // Connections accepted so far.
    std::size_t AcceptCount() const { return m_accepted.load(); }

protected:
    explicit SocketServer(int backlog);
    // Runs an accept loop on a thread, calling `serve` for each connection.
    // `serve` owns nothing: the socket is closed by the kit.
    void StartAccepting(std::function<void(sockets::Socket)> serve);
    sockets::Socket ListenSocket() const { return m_listen; }

private:
    sockets::Socket m_listen = sockets::kNone;
    int m_port = 0;
    std::unique_ptr<sockets::AcceptLoop> m_accepting;
    std::thread m_thread;
    std::atomic<std::size_t> m_accepted{0};
    std::mutex m_mutex;
    std::vector<sockets::Socket> m_open;  // accepted sockets held open until destruction
};

// Accepts every connection and never sends a byte; connections stay open
// until the server is destroyed.
class SilentServer : public SocketServer {
public:
    SilentServer();
};

// Reads the request head, sends `head` (status line and headers, ending in
// an empty line) followed by `bodyPart`, then closes the connection.
class CutOffServer : public SocketServer {
public:
    CutOffServer(std::string head, std::string bodyPart);
    // A 200 response that announces `announcedLength` bytes and sends `bodyPart`.
    static std::unique_ptr<CutOffServer> Short(const std::string& bodyPart,
                                               std::size_t announcedLength);
};

// Like CutOffServer, but keeps the connection open and silent after sending,
// so that the client waits until its own time limit.
class StallingServer : public SocketServer {
public:
    StallingServer(std::string head, std::string bodyPart);
    // A 200 response that announces `announcedLength` bytes and sends `bodyPart`.
    static std::unique_ptr<StallingServer> Short(const std::string& bodyPart,
                                                 std::size_t announcedLength);
};

// Answers every request with a 200 that announces no length and then sends
// body bytes until the client hangs up or `cap` bytes have gone out: a body
// without end, to show that a client cuts it off on its own.
class EndlessBodyServer : public SocketServer {
public:
    explicit EndlessBodyServer(std::size_t cap = std::size_t{1} << 30);
    // Body bytes handed to the kernel so far, over every connection.
    std::size_t BodyBytesSent() const { return m_sent->load(); }

private:
    std::shared_ptr<std::atomic<std::size_t>> m_sent =
        std::make_shared<std::atomic<std::size_t>>(0);
};

// Its accept queue is full and it never accepts, so the kernel drops new
// SYNs and a connection attempt never completes.
class NeverAcceptingServer : public SocketServer {
public:
    NeverAcceptingServer();
    ~NeverAcceptingServer() override;

private:
    std::vector<sockets::Socket> m_fillers;
};

}  // namespace vantrel::test
