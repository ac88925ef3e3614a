// The station's live state over HTTP for a supervisor's browser: a page, the
// state as JSON and a stream of server-sent events. Read-only; nothing is
// served from disk. The station's loop hands it immutable snapshots and never
// waits for it: a slow or hostile client costs the server's own thread only,
// and the clients' number and each one's memory are bounded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// What the loop publishes: the whole state, and the latest events with their
// numbers, oldest first. A client that fell further behind than these gets
// the whole state again.
struct ServedState {
    std::string stateJson;
    std::uint64_t lastSeq = 0;
    // Shared between snapshots: a new snapshot copies pointers, not texts.
    std::vector<std::pair<std::uint64_t, std::shared_ptr<const std::string>>> events;
};

class StationServer {
public:
    StationServer();
    ~StationServer();
    StationServer(const StationServer&) = delete;
    StationServer& operator=(const StationServer&) = delete;

    // Listens on `address`:`port` (0: any free port) and serves on a thread of
    // its own; false and *error when the address cannot be had.
    bool Start(const std::string& address, int port, std::string* error);
    // The port listened on.
    int Port() const;
    // Swaps in a new snapshot and wakes the event streams; takes a lock only
    // for the swap, and hands the wake to the server's thread.
    void Publish(std::shared_ptr<const ServedState> state);
    // Ends every connection and the listening; waits a bounded time for the
    // server's thread.
    void Stop();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};
