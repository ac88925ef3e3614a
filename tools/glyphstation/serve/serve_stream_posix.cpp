// The bounded client connection on POSIX sockets: poll with the time left,
// then one recv or send; a write never raises SIGPIPE.
#include "serve_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {
// Waits up to `ms` for the socket to be ready for `events`; false at the bound or on an error.
bool Ready(socket_t sock, short events, long long ms) {
    if (ms < 0) {
        return false;
    }
    pollfd p{sock, events, 0};
    for (;;) {
        int n = poll(&p, 1, static_cast<int>(ms));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

void Address(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* in = reinterpret_cast<const sockaddr_in6*>(&address);
        inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
        port = ntohs(in->sin6_port);
    }
    ip = text;
}
}  // namespace

ServeStream::ServeStream(socket_t sock, std::chrono::steady_clock::time_point readDeadline, size_t readBudget,
                         std::chrono::milliseconds writeBound)
    : sock_(sock), readDeadline_(readDeadline), readLeft_(readBudget), writeBound_(writeBound) {}

bool ServeStream::is_readable() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(readDeadline_ - std::chrono::steady_clock::now());
    return readLeft_ > 0 && Ready(sock_, POLLIN, left.count());
}

bool ServeStream::is_writable() const {
    return Ready(sock_, POLLOUT, writeBound_.count());
}

ssize_t ServeStream::read(char* ptr, size_t size) {
    // Past the budget or the deadline the client is treated as gone.
    if (readLeft_ == 0 || !is_readable()) {
        return -1;
    }
    ssize_t n = recv(sock_, ptr, std::min(size, readLeft_), 0);
    if (n > 0) {
        readLeft_ -= static_cast<size_t>(n);
    }
    return n;
}

ssize_t ServeStream::write(const char* ptr, size_t size) {
    if (!is_writable()) {
        return -1;
    }
    return send(sock_, ptr, size, MSG_NOSIGNAL);
}

void ServeStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        Address(address, ip, port);
    }
}

void ServeStream::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        Address(address, ip, port);
    }
}

void CloseConnection(socket_t sock) {
    shutdown(sock, SHUT_RDWR);
    close(sock);
}
