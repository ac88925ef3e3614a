// The sender's thread and its status. The thread owns the database session;
// the station's thread only wakes it and reads the status, both under one
// mutex, and never waits for a database call. What both share lives in
// Shared, held by both, so that a thread left inside a call to a frozen
// server at the end still finds it.
#include "record_sender.h"

#include <condition_variable>
#include <functional>
#include <mutex>

#include "record_db.h"
#include "record_outbox.h"

namespace {
// Records per transaction: large enough that a backlog goes quickly, small
// enough that one transaction stays short.
constexpr size_t BATCH = 500;
// How long after a failed connect the sender tries again, and how often it
// looks at the log when nothing wakes it (records appended by another run).
constexpr auto RETRY = std::chrono::seconds(3);
constexpr auto LOOK = std::chrono::seconds(1);
}  // namespace

struct RecordSender::Shared {
    std::string logPath;
    std::string connection;
    bool createTables = true;

    mutable std::mutex mutex;
    std::condition_variable wake;
    bool woken = false;
    bool retryNow = false;   // cut a pause after a failure short
    bool finishing = false;  // the run ended: send what waits, then stop
    bool stopping = false;   // stop at the next chance
    bool ended = false;      // the thread has left its loop
    SenderStatus status;
    std::string told;  // the state DatabaseNews said last
};

namespace {
std::mutex activeMutex;
std::shared_ptr<RecordSender::Shared> active;

void SetStatus(RecordSender::Shared* shared, const std::function<void(SenderStatus*)>& change) {
    std::lock_guard<std::mutex> lock(shared->mutex);
    change(&shared->status);
}

void Note(RecordSender::Shared* shared, const std::string& text) {
    SetStatus(shared, [&](SenderStatus* s) { s->note += (s->note.empty() ? "" : "; ") + text; });
}

// The thread: read what waits, store it, move the progress on; on a failure
// say why, close the session and try again after a pause. Once the run
// ends it sends what it can at once and stops when nothing more can go.
void Run(std::shared_ptr<RecordSender::Shared> shared) {
    Outbox outbox(shared->logPath);
    RecordDb db;
    std::string note;
    long long offset = outbox.LoadProgress(&note);
    if (!note.empty()) {
        Note(shared.get(), note);
    }
    bool tablesReady = false;
    auto retryAt = std::chrono::steady_clock::now();
    long long lastStart = 0;  // the line sent last, to tell a log replaced under us
    std::string lastId;
    for (;;) {
        if (!lastId.empty() && !outbox.Holds(lastStart, offset, lastId)) {
            // The station started the log afresh (removed, replaced or cut):
            // its records are sent from its start, the key refusing copies.
            Note(shared.get(), shared->logPath + " was started afresh: sending it from its start");
            offset = 0;
            lastId.clear();
        }
        long long waiting = outbox.CountFrom(offset);
        {
            std::unique_lock<std::mutex> lock(shared->mutex);
            shared->status.waiting = waiting;
            if (shared->stopping) {
                break;
            }
            auto now = std::chrono::steady_clock::now();
            if (shared->retryNow) {
                shared->retryNow = false;
                retryAt = now;
            }
            if (waiting == 0 || now < retryAt) {
                if (shared->finishing) {
                    break;  // all sent, or the last try failed: nothing more goes now
                }
                auto until = waiting == 0 ? now + LOOK : std::min(now + LOOK, retryAt);
                shared->wake.wait_until(lock, until,
                                        [&] { return shared->woken || shared->stopping || shared->retryNow; });
                shared->woken = false;
                continue;
            }
            shared->woken = false;
        }
        std::string error;
        auto failed = [&](const std::string& why) {
            SetStatus(shared.get(), [&](SenderStatus* s) {
                s->connected = db.Connected();
                s->lastError = why;
            });
            retryAt = std::chrono::steady_clock::now() + RETRY;
        };
        if (!db.Connected()) {
            tablesReady = false;
            if (!db.Connect(shared->connection, &error)) {
                failed(error);
                continue;
            }
        }
        if (!tablesReady && !(tablesReady = db.EnsureTables(shared->createTables, &error))) {
            failed(error);
            continue;
        }
        OutboxRead read;
        if (!outbox.Read(offset, BATCH, &read, &error)) {
            failed(error);
            continue;
        }
        for (const std::string& line : read.notRecords) {
            Note(shared.get(), "not a record, not sent: " + line);
        }
        std::vector<RecordRow> rows;
        for (const OutboxRecord& record : read.records) {
            rows.push_back(record.row);
        }
        StoreCounts counts;
        if (!rows.empty() && !db.Store(rows, &counts, &error)) {
            failed(error);
            continue;
        }
        // Committed: only now does the progress move on.
        std::string kept;
        if (read.end > offset && !read.lastId.empty() && !outbox.SaveProgress(read, &error)) {
            kept = "the progress file could not be written (" + error + "): the next start sends these again";
        }
        offset = read.end;
        if (!read.lastId.empty()) {
            lastStart = read.lastStart;
            lastId = read.lastId;
        }
        SetStatus(shared.get(), [&](SenderStatus* s) {
            s->connected = true;
            s->sent += counts.stored + counts.already;
            if (counts.refused > 0) {
                s->refused += counts.refused;
                s->note += std::string(s->note.empty() ? "" : "; ") + std::to_string(counts.refused) +
                           " record(s) refused by the database, kept in the log: " + counts.refusal;
            }
            s->lastError = kept;
        });
    }
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->ended = true;
    shared->wake.notify_all();
}
}  // namespace

RecordSender::~RecordSender() {
    if (thread_.joinable()) {
        Finish(std::chrono::milliseconds(0));
    }
}

void RecordSender::Start(const std::string& logPath, const std::string& connection, bool createTables) {
    shared_ = std::make_shared<Shared>();
    shared_->logPath = logPath;
    shared_->connection = connection;
    shared_->createTables = createTables;
    {
        std::lock_guard<std::mutex> lock(activeMutex);
        active = shared_;
    }
    thread_ = std::thread(Run, shared_);
}

void RecordSender::RecordAppended() {
    if (shared_ == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->woken = true;
    shared_->wake.notify_all();
}

SenderStatus RecordSender::Status() const {
    if (shared_ == nullptr) {
        return SenderStatus();
    }
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->status;
}

bool RecordSender::Ended(std::chrono::milliseconds wait) {
    if (!thread_.joinable()) {
        return true;
    }
    std::unique_lock<std::mutex> lock(shared_->mutex);
    if (!shared_->finishing) {
        shared_->finishing = true;
        shared_->retryNow = true;  // one more try now, not after the pause
        shared_->wake.notify_all();
    }
    return shared_->wake.wait_for(lock, wait, [&] { return shared_->ended; });
}

bool RecordSender::Finish(std::chrono::milliseconds bound) {
    if (!thread_.joinable()) {
        return true;
    }
    bool ended = Ended(bound);
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->stopping = true;
    shared_->wake.notify_all();
    // Between two batches it stops at once; inside a call it may not.
    ended = ended || shared_->wake.wait_for(lock, std::chrono::milliseconds(200), [&] { return shared_->ended; });
    lock.unlock();
    if (ended) {
        thread_.join();
    } else {
        thread_.detach();
    }
    return ended;
}

bool DatabaseStatus(SenderStatus* status) {
    std::shared_ptr<RecordSender::Shared> shared;
    {
        std::lock_guard<std::mutex> lock(activeMutex);
        shared = active;
    }
    if (shared == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> lock(shared->mutex);
    *status = shared->status;
    return true;
}

std::string DatabaseStatusText() {
    SenderStatus s;
    if (!DatabaseStatus(&s)) {
        return "";
    }
    std::string text = "database: " + std::to_string(s.sent) + " sent, " + std::to_string(s.waiting) + " waiting";
    if (s.refused > 0) {
        text += ", " + std::to_string(s.refused) + " refused";
    }
    if (!s.lastError.empty()) {
        text += " (" + s.lastError + ")";
    }
    return text;
}

std::string DatabaseNews() {
    std::shared_ptr<RecordSender::Shared> shared;
    {
        std::lock_guard<std::mutex> lock(activeMutex);
        shared = active;
    }
    if (shared == nullptr) {
        return "";
    }
    std::lock_guard<std::mutex> lock(shared->mutex);
    std::string news;
    if (!shared->status.note.empty()) {
        news = "database: " + shared->status.note;
        shared->status.note.clear();
    }
    // The state in words: working, or the error records wait for.
    std::string state =
        shared->status.lastError.empty() ? (shared->status.connected ? "connected" : "") : shared->status.lastError;
    if (state != shared->told && !state.empty()) {
        news += (news.empty() ? "" : "\n") + std::string("database: ") +
                (shared->status.lastError.empty()
                     ? "connected, records are sent"
                     : std::to_string(shared->status.waiting) + " record(s) wait: " + shared->status.lastError);
        shared->told = state;
    }
    return news;
}

std::string DatabaseEndText(const SenderStatus& status, const std::string& logPath) {
    if (status.waiting == 0) {
        return "database: " + std::to_string(status.sent) + " record(s) sent this run, none waiting\n";
    }
    return std::to_string(status.waiting) + " record(s) wait for the database" +
           (status.lastError.empty() ? "" : " (" + status.lastError + ")") +
           "; they are sent at the next start with --db, or by glyphstation --send --db CONNECTION --log " + logPath +
           "\n";
}
