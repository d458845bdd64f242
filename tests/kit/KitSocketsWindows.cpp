/*
 * Carries the kit's loopback traffic over Winsock. Listen and StartConnect create the sockets, so
 * they are the ones that start Winsock first. A server thread takes connections from
 * AcceptLoop::Next, which polls in short rounds and checks an atomic flag between them; Stop sets
 * that flag from another thread. Handles cross the interface as the kit's own integer type and are
 * converted at each call.
 */
#include "KitSockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>

namespace vantrel::test::sockets {

namespace {

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

SOCKET Handle(Socket socket) { return static_cast<SOCKET>(socket); }

// Callers compare against kNone alone, so Winsock's own failure value is translated here.
Socket Of(SOCKET socket) { return socket == INVALID_SOCKET ? kNone : static_cast<Socket>(socket); }

// Winsock is started once for the process and left running.
void StartWinsock()
{
    // A local static is initialised once even when several threads arrive together, so servers and
    // clients may call this freely.
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

}  // namespace

Socket Listen(int backlog, int& port)
{
    StartWinsock();
    // The no-inherit flag keeps programs started by a test from holding the listener open.
    // WSA_FLAG_OVERLAPPED is what a plain socket() call would set by itself.
    const SOCKET listener = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                         WSA_FLAG_NO_HANDLE_INHERIT | WSA_FLAG_OVERLAPPED);
    sockaddr_in address = Loopback(0);
    if (listener == INVALID_SOCKET ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, backlog) != 0) {
        if (listener != INVALID_SOCKET)
            ::closesocket(listener);
        return kNone;
    }
    // Until this call `address` still holds port 0, the request for a free one.
    int length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return Of(listener);
}

// Winsock has no pipe to poll beside a socket: the loop looks for the stop
// between short waits.
struct AcceptLoop::State {
    // Borrowed, since the loop does not close it.
    SOCKET listener;
    std::atomic<bool> stopped{false};
};

AcceptLoop::AcceptLoop(Socket listener) : m_state(std::make_unique<State>())
{
    m_state->listener = Handle(listener);
}

AcceptLoop::~AcceptLoop() = default;

Socket AcceptLoop::Next()
{
    // The flag is not cleared again, so after a stop later calls return kNone at once.
    while (!m_state->stopped) {
        WSAPOLLFD p{m_state->listener, POLLRDNORM, 0};
        // Waits at most 50 ms. A timeout and an error both lead back to the flag, which bounds how
        // long a stop can go unnoticed.
        if (::WSAPoll(&p, 1, 50) <= 0)
            continue;
        // A client may give up between the poll and the accept; the loop then waits for the next
        // one.
        const SOCKET client = ::accept(m_state->listener, nullptr, nullptr);
        if (client != INVALID_SOCKET)
            return Of(client);
    }
    return kNone;
}

// Does not wake a poll in progress: the accepting thread sees the flag when its current wait ends.
void AcceptLoop::Stop() { m_state->stopped = true; }

bool WaitReadable(Socket socket, int milliseconds)
{
    WSAPOLLFD p{Handle(socket), POLLRDNORM, 0};
    return ::WSAPoll(&p, 1, milliseconds) > 0;
}

long Receive(Socket socket, char* buffer, std::size_t length)
{
    // Winsock counts in int, so `length` must fit one. An error comes back as -1, as on POSIX.
    return ::recv(Handle(socket), buffer, static_cast<int>(length), 0);
}

long Send(Socket socket, const char* data, std::size_t length)
{
    return ::send(Handle(socket), data, static_cast<int>(length), 0);
}

void SetSendTimeout(Socket socket, int seconds)
{
    // Windows takes this option as a DWORD of milliseconds, not a timeval: 5 seconds become 5000.
    const DWORD timeout = static_cast<DWORD>(seconds) * 1000;
    ::setsockopt(Handle(socket), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout),
                 sizeof timeout);
}

void ShutdownBoth(Socket socket) { ::shutdown(Handle(socket), SD_BOTH); }

void Close(Socket socket) { ::closesocket(Handle(socket)); }

Socket StartConnect(int port, bool& connected)
{
    StartWinsock();
    const SOCKET client = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Set before connect, which would otherwise block until the connection is made or refused.
    u_long nonblocking = 1;
    ::ioctlsocket(client, FIONBIO, &nonblocking);
    sockaddr_in address = Loopback(port);
    connected = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    return Of(client);
}

bool WaitWritable(Socket socket, int milliseconds)
{
    WSAPOLLFD p{Handle(socket), POLLWRNORM, 0};
    return ::WSAPoll(&p, 1, milliseconds) != 0;
}

}  // namespace vantrel::test::sockets
