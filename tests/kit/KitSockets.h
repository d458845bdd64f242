#pragma once

// The loopback socket calls of the kit's plain-socket servers, whose
// spelling differs between POSIX sockets and Winsock; KitSocketsPosix.cpp
// or KitSocketsWindows.cpp, as CMake picks.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vantrel::test::sockets {

// A socket descriptor (an int on POSIX, a SOCKET on Windows).
using Socket = std::intptr_t;
inline constexpr Socket kNone = -1;

// A TCP socket listening on 127.0.0.1 at an ephemeral port (in `port`);
// kNone when it cannot be had.
Socket Listen(int backlog, int& port);

// Waits for the connections of a listening socket on one thread until
// another thread calls Stop().
class AcceptLoop {
public:
    explicit AcceptLoop(Socket listener);
    ~AcceptLoop();
    AcceptLoop(const AcceptLoop&) = delete;
    AcceptLoop& operator=(const AcceptLoop&) = delete;
    // The next accepted connection; kNone once stopped.
    Socket Next();
    void Stop();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Whether `socket` has bytes (or its end) to read within `milliseconds`.
bool WaitReadable(Socket socket, int milliseconds);
// What recv and send return; they never raise SIGPIPE.
long Receive(Socket socket, char* buffer, std::size_t length);
long Send(Socket socket, const char* data, std::size_t length);
// A send that cannot go on for `seconds` fails.
void SetSendTimeout(Socket socket, int seconds);
void ShutdownBoth(Socket socket);
void Close(Socket socket);

// Starts a connection to 127.0.0.1:`port` without waiting for it:
// `connected` tells whether it completed at once.
Socket StartConnect(int port, bool& connected);
// Whether a started connection completes within `milliseconds`.
bool WaitWritable(Socket socket, int milliseconds);

}  // namespace vantrel::test::sockets
