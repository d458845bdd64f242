/*
 * Carries the kit's loopback traffic over POSIX sockets. A server gets its listener and port from
 * Listen, then one thread takes connections from AcceptLoop::Next while another may end the wait
 * with Stop. The two threads meet only in a pipe, which the poll watches beside the listener.
 * Clients start with StartConnect and wait for the outcome separately.
 */
#include "KitSockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <stdexcept>

namespace vantrel::test::sockets {

namespace {

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port and address go in network byte order: 8080 is 0x1F90 and is stored as the bytes 1F 90.
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int Fd(Socket socket) { return static_cast<int>(socket); }

}  // namespace

Socket Listen(int backlog, int& port)
{
    // Close-on-exec keeps a program started by a test from inheriting the listener and holding its
    // port open.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, backlog) != 0) {
        if (fd >= 0)
            ::close(fd);
        return kNone;
    }
    // Binding to port 0 let the kernel choose, so the real port has to be asked for afterwards.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// A pipe wakes the poll when the loop is to stop.
struct AcceptLoop::State {
    // Borrowed: the destructor closes the pipe alone, and the listener remains the caller's to
    // close.
    int listener;
    int wake[2] = {-1, -1};
};

AcceptLoop::AcceptLoop(Socket listener) : m_state(std::make_unique<State>())
{
    m_state->listener = Fd(listener);
    if (::pipe2(m_state->wake, O_CLOEXEC) != 0)
        throw std::runtime_error("socket server: no pipe");
}

// Next() polls this pipe, so the accepting thread must have returned from it before the loop is
// destroyed.
AcceptLoop::~AcceptLoop()
{
    ::close(m_state->wake[0]);
    ::close(m_state->wake[1]);
}

Socket AcceptLoop::Next()
{
    for (;;) {
        pollfd fds[2] = {{m_state->listener, POLLIN, 0}, {m_state->wake[0], POLLIN, 0}};
        // A signal can interrupt the poll, which is no reason to stop.
        if (::poll(fds, 2, -1) < 0)
            continue;
        // Looked at before the listener, so a stop wins over a waiting connection. The byte is
        // left in the pipe, and later calls therefore return kNone too.
        if (fds[1].revents)
            return kNone;
        const int fd = ::accept4(m_state->listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            return fd;
    }
}

void AcceptLoop::Stop()
{
    char wake = 0;
    (void)!::write(m_state->wake[1], &wake, 1);
}

bool WaitReadable(Socket socket, int milliseconds)
{
    pollfd p{Fd(socket), POLLIN, 0};
    // The end of the stream also makes the socket readable; the following Receive then returns 0.
    return ::poll(&p, 1, milliseconds) > 0;
}

long Receive(Socket socket, char* buffer, std::size_t length)
{
    return static_cast<long>(::recv(Fd(socket), buffer, length, 0));
}

long Send(Socket socket, const char* data, std::size_t length)
{
    // MSG_NOSIGNAL turns a write to a closed connection into a plain -1 instead of a signal that
    // would end the test program.
    return static_cast<long>(::send(Fd(socket), data, length, MSG_NOSIGNAL));
}

void SetSendTimeout(Socket socket, int seconds)
{
    timeval timeout{seconds, 0};
    ::setsockopt(Fd(socket), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

void ShutdownBoth(Socket socket) { ::shutdown(Fd(socket), SHUT_RDWR); }

void Close(Socket socket) { ::close(Fd(socket)); }

Socket StartConnect(int port, bool& connected)
{
    // Non-blocking from the start, so connect returns at once, with `connected` false while the
    // handshake is still under way.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(port);
    connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    return fd;
}

bool WaitWritable(Socket socket, int milliseconds)
{
    pollfd p{Fd(socket), POLLOUT, 0};
    return ::poll(&p, 1, milliseconds) != 0;
}

}  // namespace vantrel::test::sockets
