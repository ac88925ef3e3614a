// One client connection of --serve as the HTTP library reads and writes it,
// with the bounds the library lacks: the request must come whole within a
// deadline and a byte budget (a client that trickles, stalls or sends without
// end is let go, holding no more memory than the budget), and each write must
// go within a time, so that a client that stops reading is dropped.
#pragma once

#include <httplib.h>

#include <chrono>

class ServeStream : public httplib::Stream {
public:
    ServeStream(socket_t sock, std::chrono::steady_clock::time_point readDeadline, size_t readBudget,
                std::chrono::milliseconds writeBound);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return sock_; }

private:
    socket_t sock_;
    std::chrono::steady_clock::time_point readDeadline_;
    size_t readLeft_;
    std::chrono::milliseconds writeBound_;
};

// Ends the connection: no more bytes either way, then the socket closed.
void CloseConnection(socket_t sock);
