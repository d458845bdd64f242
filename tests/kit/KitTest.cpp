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
        std::ofstream("x") << "x";
    }
    EXPECT_EQ(std::filesystem::current_path(), before);
    EXPECT_FALSE(std::filesystem::exists(inside));
}

}  // namespace
}  // namespace vantrel::test
