/*
 * Runs the loopback servers, each with a background thread where it has to answer. The HTTP server
 * sends every request through Dispatch, which records it and then looks up its route; the mutex
 * guards routes and records, because tests read and change them while requests arrive. The
 * plain-socket servers share one accept loop and differ in the function they hand to
 * StartAccepting, which decides what a connection gets to see. Destructors stop the loop first,
 * then join the thread, and close sockets last.
 */
#include "LoopbackServers.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "KitSockets.h"

namespace vantrel::test {

std::string LoopbackBaseUrl(int port, bool tls)
{
    return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port);
}

// ---------------------------------------------------------------- HttpServer

HttpServer::HttpServer() : HttpServer(std::make_unique<httplib::Server>(), false) {}

// The order matters: the handler is installed and the port bound before the thread starts, so
// m_port is fixed and no request can slip past Dispatch. The constructor returns once the accept
// loop runs, so a test can connect, or destroy the server, straight away.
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
    // Makes listen_after_bind return, without which the join would wait for ever. The join must
    // come before the members go, since handlers use the routes, the records and the mutex.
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
    // A second call for the same path replaces the earlier route; requests already running keep
    // their own copy of the old handler.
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

std::vector<std::string> HttpServer::HeaderOf(const std::string& path, const std::string& name) const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> values;
    for (std::size_t i = 0; i < m_requested.size(); ++i) {
        if (m_requested[i] != path)
            continue;
        const auto it = m_headers[i].find(name);
        // A missing header still adds an empty string, so the result has one entry for each
        // request to `path` and its positions match the order of arrival.
        values.push_back(it == m_headers[i].end() ? std::string() : it->second);
    }
    return values;
}

// Path and headers are added under one lock, which keeps m_requested[i] and m_headers[i] about the
// same request. The handler is copied out and called after the lock is released, so it may call
// Handle or RequestCount on this server without a deadlock, and a slow handler does not hold up
// other requests.
void HttpServer::Dispatch(const httplib::Request& request, httplib::Response& response)
{
    RequestHandler handler;
    {
        std::lock_guard lock(m_mutex);
        m_requested.push_back(request.path);
        m_headers.push_back(request.headers);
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

// -------------------------------------------------------------- SocketServer

SocketServer::SocketServer(int backlog)
{
    m_listen = sockets::Listen(backlog, m_port);
    if (m_listen == sockets::kNone)
        throw std::runtime_error("socket server could not listen");
}

SocketServer::~SocketServer()
{
    // The thread exists only if StartAccepting was called; NeverAcceptingServer never calls it.
    // After the join nothing else touches m_open, so the loop below needs no lock.
    if (m_thread.joinable()) {
        m_accepting->Stop();
        m_thread.join();
    }
    for (const sockets::Socket socket : m_open)
        sockets::Close(socket);
    sockets::Close(m_listen);
}

// `serve` runs on the accept thread itself, so connections are handled one at a time and the next
// waits until it returns. The count goes up before `serve`, so a test sees a connection while it
// is still being served. The socket joins m_open afterwards and stays there until the destructor
// closes it.
void SocketServer::StartAccepting(std::function<void(sockets::Socket)> serve)
{
    m_accepting = std::make_unique<sockets::AcceptLoop>(m_listen);
    m_thread = std::thread([this, serve = std::move(serve)] {
        for (;;) {
            const sockets::Socket socket = m_accepting->Next();
            if (socket == sockets::kNone)
                return;
            ++m_accepted;
            serve(socket);
            std::lock_guard lock(m_mutex);
            m_open.push_back(socket);
        }
    });
}

SilentServer::SilentServer() : SocketServer(16)
{
    // Nothing to do here: the loop keeps the socket open in m_open, and the client waits for an
    // answer.
    StartAccepting([](sockets::Socket) {});
}

namespace {

// Reads the request head first so that the client sees its request taken,
// then sends `reply`.
void ReadHeadThenSend(sockets::Socket socket, const std::string& reply)
{
    std::string request;
    char buffer[1024];
    // The marker may arrive split over several reads, so the whole text so far is searched each
    // time. If the client goes quiet or hangs up, the loop ends and the reply is still sent.
    while (request.find("\r\n\r\n") == std::string::npos) {
        if (!sockets::WaitReadable(socket, 2000))
            break;
        const long n = sockets::Receive(socket, buffer, sizeof buffer);
        if (n <= 0)
            break;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    (void)sockets::Send(socket, reply.data(), reply.size());
}

// The announced length is independent of what is sent: announcing 1000 with a 10-byte body part
// leaves the client 990 bytes short.
std::string ShortHead(std::size_t announcedLength)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
           std::to_string(announcedLength) + "\r\nConnection: close\r\n\r\n";
}

}  // namespace

CutOffServer::CutOffServer(std::string head, std::string bodyPart) : SocketServer(16)
{
    StartAccepting([reply = head + bodyPart](sockets::Socket socket) {
        ReadHeadThenSend(socket, reply);
        // Ends the connection at once for the client; the descriptor itself is closed later, with
        // the others in m_open.
        sockets::ShutdownBoth(socket);
    });
}

std::unique_ptr<CutOffServer> CutOffServer::Short(const std::string& bodyPart,
                                                  std::size_t announcedLength)
{
    return std::make_unique<CutOffServer>(ShortHead(announcedLength), bodyPart);
}

StallingServer::StallingServer(std::string head, std::string bodyPart) : SocketServer(16)
{
    // Without a shutdown the client sees an open connection on which nothing more arrives.
    StartAccepting([reply = head + bodyPart](sockets::Socket socket) { ReadHeadThenSend(socket, reply); });
}

std::unique_ptr<StallingServer> StallingServer::Short(const std::string& bodyPart,
                                                      std::size_t announcedLength)
{
    return std::make_unique<StallingServer>(ShortHead(announcedLength), bodyPart);
}

EndlessBodyServer::EndlessBodyServer(std::size_t cap) : SocketServer(16)
{
    // The lambda holds its own reference to the counter, because m_sent is destroyed before the
    // base destructor joins the thread. `cap` applies to each connection, while the counter adds
    // up all of them.
    StartAccepting([sent = m_sent, cap](sockets::Socket socket) {
        ReadHeadThenSend(socket, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                 "Connection: close\r\n\r\n");
        // A client that stops reading without hanging up must not hold the
        // server's thread for ever.
        sockets::SetSendTimeout(socket, 5);
        const std::string chunk(64 * 1024, 'x');
        std::size_t total = 0;
        while (total < cap) {
            // The last piece is trimmed to hit the cap exactly: for 200000, three full chunks make
            // 196608 and 3392 bytes remain. Send may take less than it was offered, so the total
            // follows its result.
            const long n = sockets::Send(socket, chunk.data(), std::min(chunk.size(), cap - total));
            if (n <= 0)
                break;
            total += static_cast<std::size_t>(n);
            *sent += static_cast<std::size_t>(n);
        }
        sockets::ShutdownBoth(socket);
    });
}

// With a backlog of 0 Linux queues one completed connection; once that slot
// is taken and nobody accepts, further SYNs are dropped and the client keeps
// retransmitting. Fill until a probe connect really hangs.
NeverAcceptingServer::NeverAcceptingServer() : SocketServer(0)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        bool connected = false;
        // A connection may complete at once or shortly after. Both kinds are kept open in
        // m_fillers, since they are what occupies the queue.
        const sockets::Socket socket = sockets::StartConnect(Port(), connected);
        if (connected) {
            m_fillers.push_back(socket);
            continue;
        }
        if (!sockets::WaitWritable(socket, 200)) {
            sockets::Close(socket);  // the queue is full: this attempt hung
            return;
        }
        m_fillers.push_back(socket);
    }
    throw std::runtime_error("accept queue could not be filled");
}

NeverAcceptingServer::~NeverAcceptingServer()
{
    for (const sockets::Socket socket : m_fillers)
        sockets::Close(socket);
}

}  // namespace vantrel::test
