// The HTTP side of --serve, on Boost.Beast over Boost.Asio: three read-only
// resources, every other method refused, one request per connection. One
// thread of the server's own serves every connection without blocking, so a
// slow or stuck client holds up nobody: each read and write has a deadline,
// each request a byte budget, and the connections and streams a bound (at
// the bound the server takes no more; further ones wait in the system's queue).
#include "station_serve.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "serve_port.h"
#include "station_page.h"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {
// Connections served at once, event streams among them.
constexpr size_t MOST_CONNECTIONS = 512;
constexpr int MOST_STREAMS = 256;
// Connections waiting to be taken, beyond those served.
constexpr int LISTEN_QUEUE = 1024;
// How long a stream stays quiet before a comment keeps it open.
constexpr auto KEEP_STREAM_OPEN = std::chrono::seconds(15);
// How long Stop waits for the server's thread to finish its connections.
constexpr auto STOP_BOUND = std::chrono::seconds(3);
constexpr std::uint64_t NOTHING_SENT = ~std::uint64_t{0};
// A request's head comes whole within this time and this many bytes; our
// resources need no more than a browser's headers. Its body is never read.
constexpr auto REQUEST_BOUND = std::chrono::seconds(2);
constexpr size_t REQUEST_BYTES = 16 * 1024;
// Our paths are short: a longer target is refused as too long.
constexpr size_t MOST_TARGET = 4096;
// An answer, or one piece of a stream, that the client does not take within
// this time drops the client.
constexpr auto WRITE_BOUND = std::chrono::seconds(2);
// After an answer, what the client still sends is read and dropped for this
// long, so that closing on unread bytes does not reset the answer away.
constexpr auto LINGER_BOUND = std::chrono::milliseconds(500);
// A failed accept (out of descriptors) is tried again after this pause.
constexpr auto ACCEPT_RETRY = std::chrono::milliseconds(100);

std::string StateEvent(const ServedState& state) {
    return "data: {\"type\":\"state\",\"state\":" + state.stateJson + "}\n\n";
}

// Whether a failed read of a request's head was the request's fault (a
// malformed head), rather than the connection's (a close, a timeout).
bool IsMalformed(const beast::error_code& error) {
    return error.category() == http::make_error_code(http::error::bad_target).category() &&
           error != http::error::end_of_stream && error != http::error::partial_message;
}

class Connection;
}  // namespace

struct StationServer::Impl {
    // Shared with the station's loop through Publish.
    std::mutex mutex;
    std::shared_ptr<const ServedState> state = std::make_shared<ServedState>();
    std::atomic<bool> wakeQueued{false};

    // The server's thread only (and Stop, once that thread has ended).
    std::set<Connection*> connections;
    int streams = 0;
    bool accepting = false;
    bool stopping = false;
    int port = 0;

    // Declared after what the connections touch as they end: the context's
    // end ends the connections still waiting in it.
    net::io_context io;
    tcp::acceptor acceptor{io};
    net::steady_timer acceptRetry{io};
    std::thread thread;
    std::mutex ranMutex;
    std::condition_variable ranOut;
    bool ran = false;

    std::shared_ptr<const ServedState> Current() {
        std::lock_guard<std::mutex> lock(mutex);
        return state;
    }
    void Accept();
    void Ended(Connection* connection);
    void WakeStreams();
    void Shutdown();
};

namespace {
// One client: its request's head read within the bounds, then one answer,
// or an event stream until the client or the server goes.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(StationServer::Impl* server, tcp::socket socket)
        : server_(server), stream_(std::move(socket)), keepOpen_(server->io) {
        server_->connections.insert(this);
    }
    ~Connection() {
        if (streaming_) {
            --server_->streams;
        }
        server_->Ended(this);
    }

    void Start() {
        parser_.header_limit(REQUEST_BYTES);
        // The body is never read, so its announced length is no matter: a
        // POST of any size is refused for its method.
        parser_.body_limit(std::numeric_limits<std::uint64_t>::max());
        stream_.expires_after(REQUEST_BOUND);
        http::async_read_header(stream_, buffer_, parser_,
                                [self = shared_from_this()](beast::error_code error, size_t) { self->Read(error); });
    }

    // News for an event stream.
    void Wake() {
        if (!streaming_ || closed_) {
            return;
        }
        if (writing_) {
            news_ = true;  // sent when the write under way is done
            return;
        }
        SendEvents(false);
    }

    void Close() {
        closed_ = true;
        keepOpen_.cancel();
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

private:
    void Read(const beast::error_code& error) {
        if (error) {
            // A timeout or a vanished client gets no answer.
            if (error == http::error::header_limit || error == http::error::buffer_overflow) {
                Answer(http::status::request_header_fields_too_large, "request head too large\n");
            } else if (IsMalformed(error)) {
                Answer(http::status::bad_request, "400 bad request\n");
            } else {
                Close();
            }
            return;
        }
        const auto& request = parser_.get();
        head_ = request.method() == http::verb::head;
        if (request.method() != http::verb::get && !head_) {
            answer_.set(http::field::allow, "GET, HEAD");
            Answer(http::status::method_not_allowed, "read-only: only GET and HEAD\n");
            return;
        }
        beast::string_view target = request.target();
        if (target.size() > MOST_TARGET) {
            Answer(http::status::uri_too_long, "414 address too long\n");
            return;
        }
        beast::string_view path = target.substr(0, target.find('?'));
        if (path == "/") {
            answer_.set(http::field::cache_control, "no-store");
            Answer(http::status::ok, STATION_PAGE, "text/html; charset=utf-8");
        } else if (path == "/api/state") {
            answer_.set(http::field::cache_control, "no-store");
            std::shared_ptr<const ServedState> state = server_->Current();
            if (state->stateJson.empty()) {
                answer_.set(http::field::retry_after, "1");  // the loop's first turn has not come yet
                Answer(http::status::service_unavailable, "starting\n");
            } else {
                Answer(http::status::ok, state->stateJson, "application/json");
            }
        } else if (path == "/api/events") {
            StartStream(request.version());
        } else {
            Answer(http::status::not_found, "404 no such page\n");
        }
    }

    void Answer(http::status status, std::string body, const char* type = "text/plain") {
        answer_.result(status);
        answer_.set(http::field::content_type, type);
        answer_.keep_alive(false);
        answer_.body() = std::move(body);
        answer_.prepare_payload();
        if (head_) {
            answer_.body().clear();  // its length stays in the head
        }
        stream_.expires_after(WRITE_BOUND);
        http::async_write(stream_, answer_,
                          [self = shared_from_this()](beast::error_code error, size_t) { self->Linger(error); });
    }

    void Linger(const beast::error_code& error) {
        if (error || server_->stopping) {
            Close();
            return;
        }
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(LINGER_BOUND);
        Drain();
    }

    void Drain() {
        stream_.async_read_some(net::buffer(drained_), [self = shared_from_this()](beast::error_code error, size_t) {
            if (error) {
                self->Close();  // the client's end, or the bound
            } else {
                self->Drain();
            }
        });
    }

    void StartStream(unsigned version) {
        if (head_) {
            Answer(http::status::ok, "", "text/event-stream");
            return;
        }
        if (server_->streams >= MOST_STREAMS) {
            Answer(http::status::service_unavailable, "too many event streams open\n");
            return;
        }
        ++server_->streams;
        streaming_ = true;
        // Chunks to a client of HTTP/1.1; to one of 1.0, bytes until the close.
        chunked_ = version >= 11;
        streamHead_.result(http::status::ok);
        streamHead_.set(http::field::content_type, "text/event-stream");
        streamHead_.set(http::field::cache_control, "no-store");
        streamHead_.keep_alive(false);
        streamHead_.chunked(chunked_);
        serializer_.emplace(streamHead_);
        writing_ = true;
        stream_.expires_after(WRITE_BOUND);
        http::async_write_header(stream_, *serializer_,
                                 [self = shared_from_this()](beast::error_code error, size_t) { self->Sent(error); });
    }

    // What the client has not had yet: the whole state first, and again to
    // a client that fell further behind than the events kept; else the new
    // events. `quiet`: the stream has been quiet too long, so a comment goes
    // when there is nothing else.
    void SendEvents(bool quiet) {
        std::shared_ptr<const ServedState> now = server_->Current();
        out_.clear();
        if (!now->stateJson.empty()) {
            bool behind = !now->events.empty() && sent_ != NOTHING_SENT && now->events.front().first > sent_ + 1;
            if (sent_ == NOTHING_SENT || behind) {
                out_ = (sent_ == NOTHING_SENT ? "retry: 1000\n" : "") + StateEvent(*now);
            } else {
                for (const auto& event : now->events) {
                    if (event.first > sent_) {
                        out_ += "id: " + std::to_string(event.first) + "\ndata: " + *event.second + "\n\n";
                    }
                }
            }
            sent_ = now->lastSeq;
        }
        if (out_.empty()) {
            if (!quiet) {
                return;
            }
            // Before the loop's first turn there is no state yet to send.
            out_ = now->stateJson.empty() ? ": starting\n\n" : ": still here\n\n";
        }
        writing_ = true;
        stream_.expires_after(WRITE_BOUND);
        auto done = [self = shared_from_this()](beast::error_code error, size_t) { self->Sent(error); };
        if (chunked_) {
            net::async_write(stream_, http::make_chunk(net::buffer(out_)), std::move(done));
        } else {
            net::async_write(stream_, net::buffer(out_), std::move(done));
        }
    }

    void Sent(const beast::error_code& error) {
        writing_ = false;
        if (error || closed_) {
            Close();
            return;
        }
        stream_.expires_never();  // a quiet stream is the comment's business
        if (news_) {
            news_ = false;
            SendEvents(false);
        } else if (sent_ == NOTHING_SENT) {
            SendEvents(false);  // the head went; the state follows
        }
        KeepOpen();
    }

    void KeepOpen() {
        keepOpen_.expires_after(KEEP_STREAM_OPEN);
        keepOpen_.async_wait([self = shared_from_this()](beast::error_code error) {
            if (!error && !self->closed_ && !self->writing_) {
                self->SendEvents(true);
            }
        });
    }

    StationServer::Impl* server_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_{REQUEST_BYTES};
    http::request_parser<http::empty_body> parser_;
    http::response<http::string_body> answer_;
    bool head_ = false;
    bool closed_ = false;
    char drained_[512];
    // An event stream's own.
    http::response<http::empty_body> streamHead_;
    std::optional<http::response_serializer<http::empty_body>> serializer_;
    net::steady_timer keepOpen_;
    bool streaming_ = false;
    bool chunked_ = false;
    bool writing_ = false;
    bool news_ = false;
    std::uint64_t sent_ = NOTHING_SENT;
    std::string out_;
};
}  // namespace

void StationServer::Impl::Accept() {
    accepting = !stopping && connections.size() < MOST_CONNECTIONS;
    if (!accepting) {
        return;  // taken up again as a connection ends
    }
    acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
        if (stopping) {
            return;
        }
        if (error) {
            accepting = false;
            acceptRetry.expires_after(ACCEPT_RETRY);
            acceptRetry.async_wait([this](beast::error_code waitError) {
                if (!waitError && !accepting) {
                    Accept();
                }
            });
            return;
        }
        std::make_shared<Connection>(this, std::move(socket))->Start();
        Accept();
    });
}

void StationServer::Impl::Ended(Connection* connection) {
    connections.erase(connection);
    if (!accepting && !stopping && acceptor.is_open()) {
        Accept();
    }
}

void StationServer::Impl::WakeStreams() {
    wakeQueued = false;
    for (Connection* connection : connections) {
        connection->Wake();
    }
}

void StationServer::Impl::Shutdown() {
    stopping = true;
    beast::error_code ignored;
    acceptor.close(ignored);
    acceptRetry.cancel();
    for (Connection* connection : connections) {
        connection->Close();
    }
}

StationServer::StationServer() : impl_(new Impl) {}

StationServer::~StationServer() {
    Stop();
}

bool StationServer::Start(const std::string& address, int port, std::string* error) {
    Impl* impl = impl_.get();
    beast::error_code failed;
    tcp::resolver resolver(impl->io);
    auto found = resolver.resolve(address, std::to_string(port),
                                  tcp::resolver::passive | tcp::resolver::numeric_service, failed);
    tcp::acceptor& acceptor = impl->acceptor;
    if (!failed && found.empty()) {
        failed = net::error::host_not_found;
    }
    if (!failed) {
        tcp::endpoint endpoint = found.begin()->endpoint();
        acceptor.open(endpoint.protocol(), failed);
        if (!failed) {
            acceptor.set_option(tcp::acceptor::reuse_address(PORT_REUSE_IS_SAFE), failed);
        }
        if (!failed) {
            acceptor.bind(endpoint, failed);
        }
        if (!failed) {
            acceptor.listen(LISTEN_QUEUE, failed);
        }
    }
    if (failed) {
        *error = "cannot serve on " + address + ":" + std::to_string(port) +
                 ": the address is not this machine's, or the port is taken (" + failed.message() + ")";
        return false;
    }
    impl->port = acceptor.local_endpoint(failed).port();
    impl->Accept();
    impl->thread = std::thread([impl] {
        impl->io.run();
        std::lock_guard<std::mutex> lock(impl->ranMutex);
        impl->ran = true;
        impl->ranOut.notify_all();
    });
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
    // blocks of /api/state) is no news to them. One wake waits at a time.
    if (news && !impl_->wakeQueued.exchange(true)) {
        Impl* impl = impl_.get();
        net::post(impl->io, [impl] { impl->WakeStreams(); });
    }
}

void StationServer::Stop() {
    Impl* impl = impl_.get();
    if (!impl->thread.joinable()) {
        return;
    }
    net::post(impl->io, [impl] { impl->Shutdown(); });
    {
        std::unique_lock<std::mutex> lock(impl->ranMutex);
        if (!impl->ranOut.wait_for(lock, STOP_BOUND, [impl] { return impl->ran; })) {
            impl->io.stop();  // what is left ends with the context
        }
    }
    impl->thread.join();
    impl->stopping = true;  // should the bound have passed before Shutdown ran
}
