// The HTTP side of --serve, on the cpp-httplib server: three read-only
// resources, every other method refused, a thread per connection up to a
// bound (the listener waits at the bound; further connections wait in the
// system's queue), and one request per connection, read through a stream
// that bounds its time and bytes (serve_stream.h).
#include "station_serve.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "serve_stream.h"
#include "station_page.h"

namespace {
// Connections served at once, event streams among them.
constexpr int MOST_CONNECTIONS = 512;
constexpr int MOST_STREAMS = 256;
// Connections waiting to be taken, beyond those served.
constexpr int LISTEN_QUEUE = 1024;
// How long a stream stays quiet before a comment keeps it open.
constexpr auto KEEP_STREAM_OPEN = std::chrono::seconds(15);
// How long Stop waits for the connections' threads.
constexpr auto STOP_BOUND = std::chrono::seconds(3);
constexpr std::uint64_t NOTHING_SENT = ~std::uint64_t{0};
// A request comes whole within this time and this many bytes; our
// resources need no more than a browser's headers.
constexpr auto REQUEST_BOUND = std::chrono::seconds(2);
constexpr size_t REQUEST_BYTES = 16 * 1024;
// A client that takes no bytes of an answer for this long is dropped.
constexpr auto WRITE_BOUND = std::chrono::seconds(2);

// The library's server, each connection served through a bounded stream.
class GuardedServer : public httplib::Server {
private:
    bool process_and_close_socket(socket_t sock) override {
        ServeStream stream(sock, std::chrono::steady_clock::now() + REQUEST_BOUND, REQUEST_BYTES, WRITE_BOUND);
        bool closed = false;
        bool served = process_request(stream, true, closed, nullptr);
        CloseConnection(sock);
        return served;
    }
};

// The connections' threads: one each, made when a connection comes, at most
// MOST_CONNECTIONS at a time. Shared with the threads, which may outlive the
// queue when Stop's bound passes.
struct Threads {
    std::mutex mutex;
    std::condition_variable freed;
    int active = 0;
};

class ThreadPerConnection : public httplib::TaskQueue {
public:
    explicit ThreadPerConnection(std::shared_ptr<Threads> threads) : threads_(std::move(threads)) {}
    void enqueue(std::function<void()> serve) override {
        {
            std::unique_lock<std::mutex> lock(threads_->mutex);
            threads_->freed.wait(lock, [&] { return threads_->active < MOST_CONNECTIONS; });
            ++threads_->active;
        }
        std::shared_ptr<Threads> threads = threads_;
        auto run = [threads, serve] {
            serve();
            std::lock_guard<std::mutex> lock(threads->mutex);
            --threads->active;
            threads->freed.notify_all();
        };
        try {
            std::thread(run).detach();
        } catch (const std::system_error&) {
            run();  // no thread to be had: served here, which holds up only the listener
        }
    }
    void shutdown() override {
        std::unique_lock<std::mutex> lock(threads_->mutex);
        threads_->freed.wait_for(lock, STOP_BOUND, [&] { return threads_->active == 0; });
    }

private:
    std::shared_ptr<Threads> threads_;
};

std::string StateEvent(const ServedState& state) {
    return "data: {\"type\":\"state\",\"state\":" + state.stateJson + "}\n\n";
}
}  // namespace

struct StationServer::Impl {
    GuardedServer server;
    std::thread listener;
    std::shared_ptr<Threads> threads = std::make_shared<Threads>();
    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<const ServedState> state = std::make_shared<ServedState>();
    bool stopping = false;
    std::atomic<int> streams{0};
    int port = 0;
    socket_t listening = INVALID_SOCKET;

    std::shared_ptr<const ServedState> Current() {
        std::lock_guard<std::mutex> lock(mutex);
        return state;
    }
    void ServeEvents(httplib::Response& res);
};

void StationServer::Impl::ServeEvents(httplib::Response& res) {
    if (++streams > MOST_STREAMS) {
        --streams;
        res.status = 503;
        res.set_content("too many event streams open\n", "text/plain");
        return;
    }
    res.set_header("Cache-Control", "no-store");
    auto sent = std::make_shared<std::uint64_t>(NOTHING_SENT);
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, sent](size_t, httplib::DataSink& sink) {
            std::shared_ptr<const ServedState> now;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // Before the loop's first turn there is no state yet to send.
                changed.wait_for(lock, KEEP_STREAM_OPEN, [&] {
                    return stopping || (*sent == NOTHING_SENT ? !state->stateJson.empty() : state->lastSeq > *sent);
                });
                if (stopping) {
                    return false;
                }
                now = state;
            }
            if (now->stateJson.empty()) {
                return sink.write(": starting\n\n", 12);
            }
            std::string out;
            bool behind = !now->events.empty() && *sent != NOTHING_SENT && now->events.front().first > *sent + 1;
            if (*sent == NOTHING_SENT || behind) {
                // The whole state first, and again to a client that fell
                // further behind than the events kept.
                out = (*sent == NOTHING_SENT ? "retry: 1000\n" : "") + StateEvent(*now);
            } else {
                for (const auto& event : now->events) {
                    if (event.first > *sent) {
                        out += "id: " + std::to_string(event.first) + "\ndata: " + *event.second + "\n\n";
                    }
                }
            }
            *sent = now->lastSeq;
            if (out.empty()) {
                out = ": still here\n\n";
            }
            return sink.write(out.data(), out.size());
        },
        [this](bool) { --streams; });
}

StationServer::StationServer() : impl_(new Impl) {}

StationServer::~StationServer() {
    Stop();
}

bool StationServer::Start(const std::string& address, int port, std::string* error) {
    Impl* impl = impl_.get();
    httplib::Server& server = impl->server;
    std::shared_ptr<Threads> threads = impl->threads;
    server.new_task_queue = [threads] { return new ThreadPerConnection(threads); };
    server.set_payload_max_length(4096);
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        if (req.method == "GET" || req.method == "HEAD") {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        res.status = 405;
        res.set_header("Allow", "GET, HEAD");
        res.set_content("read-only: only GET and HEAD\n", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    });
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty()) {
            res.set_content(std::to_string(res.status) + (res.status == 404 ? " no such page\n" : " bad request\n"),
                            "text/plain");
        }
    });
    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_content(STATION_PAGE, "text/html; charset=utf-8");
    });
    server.Get("/api/state", [impl](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        std::shared_ptr<const ServedState> state = impl->Current();
        if (state->stateJson.empty()) {
            res.status = 503;  // the loop's first turn has not come yet
            res.set_header("Retry-After", "1");
            res.set_content("starting\n", "text/plain");
            return;
        }
        res.set_content(state->stateJson, "application/json");
    });
    server.Get("/api/events", [impl](const httplib::Request&, httplib::Response& res) { impl->ServeEvents(res); });
    server.set_socket_options([impl](socket_t sock) {
        impl->listening = sock;
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
    });
    int bound = port == 0 ? server.bind_to_any_port(address) : (server.bind_to_port(address, port) ? port : -1);
    if (bound <= 0) {
        *error = "cannot serve on " + address + ":" + std::to_string(port) +
                 ": the address is not this machine's, or the port is taken";
        return false;
    }
    impl->port = bound;
    // More room for connections waiting to be taken than the library asks
    // for, so that a burst of them does not turn others away.
    ::listen(impl->listening, LISTEN_QUEUE);
    impl->listener = std::thread([impl] { impl->server.listen_after_bind(); });
    return true;
}

int StationServer::Port() const {
    return impl_->port;
}

void StationServer::Publish(std::shared_ptr<const ServedState> state) {
    bool news = false;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        news = impl_->state->stateJson.empty() || state->lastSeq != impl_->state->lastSeq;
        impl_->state = std::move(state);
    }
    // The streams wake for events only: a snapshot that brings none (the
    // blocks of /api/state) is no news to them.
    if (news) {
        impl_->changed.notify_all();
    }
}

void StationServer::Stop() {
    if (!impl_->listener.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->changed.notify_all();
    impl_->server.stop();
    impl_->listener.join();
}
