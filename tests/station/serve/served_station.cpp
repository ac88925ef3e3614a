// Loopback clients for the web tests: the HTTP library for ordinary
// requests and event streams, plain sockets for hostile ones.
#include "served_station.h"

#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

const char SERVING_AT[] = "serving the live state at http://127.0.0.1:";

int PortSaidIn(const std::string& out) {
    size_t at = out.find(SERVING_AT);
    // sizeof counts the closing NUL, hence the -1; atoi reads the digits right after the colon and
    // stops at the first non-digit, so "...127.0.0.1:40123\n" gives 40123.
    return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + sizeof SERVING_AT - 1);
}

int ServedPort(StationProcess* station, std::chrono::milliseconds bound) {
    // The deadline below starts only after this line is seen, so the whole wait can run to about
    // twice `bound`, plus the last one-second request.
    if (!station->WaitForOutput(SERVING_AT, 1, bound)) {
        return 0;
    }
    int port = PortSaidIn(station->Out());
    // Until the loop's first turn the state is not there yet (503).
    auto deadline = std::chrono::steady_clock::now() + bound;
    // A Get that gets no answer has status 0, which keeps the loop polling every 20 ms, the same
    // as a 503.
    while (Get(port, "/api/state", std::chrono::seconds(1)).status != 200) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return port;
}

HttpAnswer Get(int port, const std::string& path, std::chrono::milliseconds bound) {
    // A fresh client per call. The connection and the read are each bounded by `bound`, so one
    // call can take up to about twice it.
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(bound);
    client.set_read_timeout(bound);
    HttpAnswer answer;
    if (auto result = client.Get(path.c_str())) {
        answer.status = result->status;
        answer.body = result->body;
        answer.contentType = result->get_header_value("Content-Type");
    }
    return answer;
}

EventStream::EventStream(int port) {
    // The streaming GET blocks, so it runs on its own thread. The callback gets raw pieces of the
    // body that may split an event anywhere, so pending_ keeps the unfinished tail between calls.
    thread_ = std::thread([this, port] {
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(std::chrono::seconds(5));
        // The stream's comments come every 15 s when nothing happens.
        client.set_read_timeout(std::chrono::seconds(20));
        client.Get("/api/events", [this](const char* data, size_t length) {
            std::lock_guard<std::mutex> lock(mutex_);
            pending_.append(data, length);
            // An event ends at a blank line. The block keeps its last '\n' so every data line in
            // it ends with one, and both newlines of the separator leave pending_.
            for (size_t end; (end = pending_.find("\n\n")) != std::string::npos;) {
                std::string block = pending_.substr(0, end + 1);
                pending_.erase(0, end + 2);
                for (size_t at = 0; (at = block.find("data: ", at)) != std::string::npos;) {
                    size_t lineEnd = block.find('\n', at);
                    // Skips the six characters of "data: ", so "data: {\"a\":1}\n" found at 0
                    // yields {"a":1}.
                    std::string line = block.substr(at + 6, lineEnd - at - 6);
                    // Parsing without exceptions gives a discarded value on bad input, which is no
                    // object, so the line goes to unparsed_.
                    nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
                    if (event.is_object()) {
                        events_.push_back(event);
                    } else {
                        unparsed_.push_back(line);
                    }
                    at = lineEnd;
                }
            }
            // Returning false ends the GET. stop_ is only looked at when data arrives, so the
            // destructor's join can wait for the next chunk or the 20 s read timeout.
            return !stop_;
        });
    });
}

EventStream::~EventStream() {
    stop_ = true;
    thread_.join();
}

std::vector<nlohmann::json> EventStream::Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

std::vector<std::string> EventStream::Unparsed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return unparsed_;
}

RawConnection::RawConnection(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd_);
        // With fd_ at -1, Connected() is false and Send and ReadUntilClosed do nothing.
        fd_ = -1;
    }
}

RawConnection::~RawConnection() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool RawConnection::Send(const std::string& bytes) {
    size_t sent = 0;
    while (fd_ >= 0 && sent < bytes.size()) {
        // MSG_NOSIGNAL makes a send to a connection the server closed return an error instead of
        // raising SIGPIPE in the test process. Partial sends loop on the rest.
        ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    // False when never connected, even for an empty string.
    return fd_ >= 0;
}

std::string RawConnection::ReadUntilClosed(std::chrono::milliseconds bound, bool* closed) {
    std::string got;
    *closed = false;
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (fd_ >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            // A poll timeout or interruption loops back, and the time left is computed again; at
            // the deadline the loop ends with *closed still false.
            continue;
        }
        char buffer[4096];
        ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) {
            *closed = true;  // an orderly close, or a reset
            break;
        }
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

void RawConnection::ShrinkReceiveBuffer() {
    int size = 4096;
    // The return value is ignored, and the kernel may adjust the size it is given.
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

int StatusOf(const std::string& answer) {
    // "HTTP/1.1 405" is exactly 12 characters. The status begins at offset 9, after "HTTP/1.x ",
    // and atoi stops at the space that follows it.
    if (answer.rfind("HTTP/1.", 0) != 0 || answer.size() < 12) {
        return 0;
    }
    return std::atoi(answer.c_str() + 9);
}
