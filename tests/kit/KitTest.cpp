/*
 * Checks the loopback servers and the temporary directory against real sockets and the real file
 * system. Each test creates its server or directory as a local object, uses it as a client would,
 * and leaves the clean-up to the destructor. Where the connection itself or the raw bytes of a
 * reply matter, the test uses POSIX sockets directly instead of an HTTP client.
 */
#include "LoopbackServers.h"
#include "TempDir.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace vantrel::test {
namespace {

// True when a non-blocking connect to 127.0.0.1:port completes within `ms`.
bool ConnectsWithin(int port, int ms)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool done = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (!done) {
        pollfd p{fd, POLLOUT, 0};
        // The socket turns writable once the connection attempt is over; poll returns 0 if `ms`
        // runs out first, which is how a hanging connect shows up.
        done = ::poll(&p, 1, ms) == 1;
    }
    ::close(fd);
    return done;
}

TEST(LoopbackKit, NeverAcceptingServerLeavesConnectHanging)
{
    NeverAcceptingServer server;
    EXPECT_FALSE(ConnectsWithin(server.Port(), 1500));
    EXPECT_EQ(server.AcceptCount(), 0u);
}

TEST(LoopbackKit, SilentServerAcceptsConnections)
{
    SilentServer server;
    EXPECT_TRUE(ConnectsWithin(server.Port(), 1000));
}

TEST(LoopbackKit, HttpServerRecordsUnknownPathsAndRoutes)
{
    HttpServer server;
    server.Serve("/a", "alpha");
    httplib::Client client("127.0.0.1", server.Port());
    auto hit = client.Get("/a");
    auto miss = client.Get("/b?x=1");
    ASSERT_TRUE(hit && miss);
    EXPECT_EQ(hit->body, "alpha");
    EXPECT_EQ(miss->status, 404);
    // The query is not part of the record: "/b?x=1" is kept as "/b".
    EXPECT_EQ(server.RequestedPaths(), (std::vector<std::string>{"/a", "/b"}));
}

TEST(LoopbackKit, TempDirEnterRestoresWorkingDirectory)
{
    const auto before = std::filesystem::current_path();
    std::filesystem::path inside;
    {
        TempDir dir;
        dir.Enter();
        inside = dir.Path();
        EXPECT_EQ(std::filesystem::current_path(), inside);
        // Leaves a file behind, so the clean-up has to cope with a directory that is not empty.
        std::ofstream("x") << "x";
    }
    EXPECT_EQ(std::filesystem::current_path(), before);
    EXPECT_FALSE(std::filesystem::exists(inside));
}

// A client that reads everything gets the head and exactly `cap` body bytes,
// then the end of the connection.
TEST(LoopbackKit, EndlessBodyServerStopsAtItsCap)
{
    EndlessBodyServer server(200000);
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(server.Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request = "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    std::string received;
    char buffer[65536];
    // recv returns 0 once the server shuts the connection down; with no Content-Length in the
    // head, that is what marks the end of the body.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        received.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    const auto bodyStart = received.find("\r\n\r\n");
    ASSERT_NE(bodyStart, std::string::npos);
    EXPECT_EQ(received.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_EQ(received.find("Content-Length"), std::string::npos);
    // The 4 is the length of the blank-line marker at `bodyStart`.
    EXPECT_EQ(received.size() - bodyStart - 4, 200000u);
    EXPECT_EQ(server.BodyBytesSent(), 200000u);
}

}  // namespace
}  // namespace vantrel::test
