// What the web tests use around a station run with --serve: its port read
// from its first line, requests over loopback through the HTTP library, an
// event stream gathered on a thread of its own, and raw connections for the
// requests no browser would send. Every wait is bounded.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "station_process.h"

// The port a station with --serve says it serves on, once its state is
// there, waiting up to `bound`; 0 when it did not come to that.
int ServedPort(StationProcess* station, std::chrono::milliseconds bound);
// The port named in a station's output by its serving line; 0 when none.
int PortSaidIn(const std::string& out);
// The line a station with --serve starts its output with, up to the port.
extern const char SERVING_AT[];

struct HttpAnswer {
    int status = 0;  // 0: no answer
    std::string body;
    std::string contentType;
};
// A GET of `path` from 127.0.0.1:`port`, bounded by `bound`.
HttpAnswer Get(int port, const std::string& path, std::chrono::milliseconds bound = std::chrono::seconds(5));

// The events of /api/events as they come, each parsed from its data line.
class EventStream {
public:
    explicit EventStream(int port);
    ~EventStream();
    // Waits until `pred` holds for the events so far; false at the bound.
    template <class Pred>
    bool WaitFor(Pred pred, std::chrono::milliseconds bound) {
        auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            if (pred(Events())) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return pred(Events());
    }
    std::vector<nlohmann::json> Events() const;
    // Data lines that were no JSON object.
    std::vector<std::string> Unparsed() const;

private:
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<nlohmann::json> events_;
    std::vector<std::string> unparsed_;
    std::string pending_;
    std::thread thread_;
};

// A loopback TCP connection that sends what it is told, as slowly as it is told.
class RawConnection {
public:
    explicit RawConnection(int port);
    ~RawConnection();
    bool Connected() const { return fd_ >= 0; }
    bool Send(const std::string& bytes);
    // What the server sent until it closed the connection, or until `bound`;
    // *closed tells which.
    std::string ReadUntilClosed(std::chrono::milliseconds bound, bool* closed);
    // A shorter receive buffer, for a client that stops reading.
    void ShrinkReceiveBuffer();

private:
    int fd_ = -1;
};

// The status of an HTTP answer's first line ("HTTP/1.1 405 ..." -> 405), 0 for none.
int StatusOf(const std::string& answer);
