// The sender's thread and its status. The thread owns the store; the
// station's thread only wakes it and reads the status, both under one
// mutex, and never waits for a database call. What both share lives in
// Shared, held by both, so that a thread left inside a call to a frozen
// server at the end still finds it. What waits is counted from what was
// appended and what the database confirmed, so that it is right while the
// thread is inside a call.
#include "record_sender.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "record_outbox.h"
#include "refused_records.h"

namespace {
// Records per transaction: large enough that a backlog goes quickly, small
// enough that one transaction stays short.
constexpr size_t BATCH = 500;
// How long after a failed connect the sender tries again, how often it
// looks at the log when nothing wakes it (records appended by another run),
// and how often it offers the refused records to the database again.
constexpr auto RETRY = std::chrono::seconds(3);
constexpr auto LOOK = std::chrono::seconds(1);
constexpr auto REFUSED_RETRY = std::chrono::seconds(60);
// How long a count of the log waits for an append under way to end.
constexpr auto APPEND_SETTLE = std::chrono::seconds(2);
using Clock = std::chrono::steady_clock;
}  // namespace

struct RecordSender::Shared {
    std::string logPath;
    std::unique_ptr<RecordStore> store;  // the thread's alone

    mutable std::mutex mutex;
    std::condition_variable wake;
    bool woken = false;
    bool retryNow = false;   // cut a pause after a failure short
    bool finishing = false;  // the run ended: send what waits, then stop
    bool stopping = false;   // stop at the next chance
    bool ended = false;      // the thread has left its loop
    SenderStatus status;     // its `waiting` made by Status()
    long long linesAhead = 0;       // lines counted in the log and not yet sent
    long long appended = 0;         // records the station appended whole
    long long appendsBegun = 0;     // appends begun, whether they were written or not
    int appending = 0;              // appends under way: their lines may be in the file, untold
    long long appendedAtCount = 0;  // `appended` when the log was last counted
    bool inCall = false;
    Clock::time_point callSince;
    std::string told;  // the state News() said last
};

namespace {
void Note(RecordSender::Shared* shared, const std::string& text) {
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->status.note += (shared->status.note.empty() ? "" : "; ") + text;
}

// The loop of the thread, step by step: follow the log (replaced, cut,
// grown), wait for work, connect, offer the refused records again, send a
// batch. Any failure says why and pauses before the next try.
class SendLoop {
public:
    explicit SendLoop(std::shared_ptr<RecordSender::Shared> shared)
        : shared_(std::move(shared)), outbox_(shared_->logPath), refused_(shared_->logPath) {}

    void Run() {
        Begin();
        for (;;) {
            FollowLog();
            Work work = WaitForWork();
            if (work == Work::STOP) {
                break;
            }
            if (work == Work::WORK && Connect()) {
                SendRefusedAgain();
                SendBatch();
            }
        }
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->ended = true;
        shared_->wake.notify_all();
    }

private:
    enum class Work { STOP, IDLE, WORK };

    // Opens the log, takes the progress and counts what waits and what is kept.
    void Begin() {
        std::string error;
        logOpen_ = outbox_.Open(&error);
        if (!logOpen_) {
            Failed(error);
            return;
        }
        std::string note;
        offset_ = outbox_.LoadProgress(&note);
        countedTo_ = offset_;
        if (!note.empty()) {
            Note(shared_.get(), note);
        }
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->status.refused = refused_.Count();
        shared_->status.refusedPath = refused_.Path();
    }

    // A log renamed or removed is read to its end, then the new one from its
    // start; a log cut under the records not yet sent is said. Then the
    // lines appended since the last look are counted.
    void FollowLog() {
        std::string error;
        if (!logOpen_) {
            if (!(logOpen_ = outbox_.Open(&error))) {
                return;
            }
        }
        LogFate fate = outbox_.Fate(lastStart_, offset_, lastId_, countedTo_);
        if (fate == LogFate::REPLACED) {
            Count();
            if (LinesAhead() > 0 || !MarkOfFile(outbox_.LogPath()).present) {
                draining_ = true;  // the old file's tail first; a new file may come
                return;
            }
            if (!outbox_.Reopen(&error)) {
                return;
            }
            Note(shared_.get(), outbox_.LogPath() +
                                    " was replaced by a new file: the old one was sent to its end, the new one is "
                                    "sent from its start");
            StartAfresh();
        } else if (fate == LogFate::CUT) {
            CutUnder(LinesAhead());  // counts the new file
            return;
        }
        Count();
    }

    // The log cut under `counted` lines not yet sent. Records the station
    // appended since the last count went with the old file too, unless the
    // new one holds them: they are lost as well.
    void CutUnder(long long counted) {
        long long atCount = 0;
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            atCount = shared_->appendedAtCount;
        }
        StartAfresh();
        Count();
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            long long uncounted = std::max(0LL, shared_->appendedAtCount - atCount - shared_->linesAhead);
            long long lost = counted + uncounted;
            shared_->status.note += (shared_->status.note.empty() ? "" : "; ") + outbox_.LogPath() +
                                    " was cut shorter (copied and emptied?): sending it from its start";
            if (lost > 0) {
                shared_->status.lost += lost;
                shared_->status.lostText =
                    std::to_string(shared_->status.lost) + " record(s) of " + outbox_.LogPath() +
                    " were cut from it before they reached the database and are not in it; send them from the "
                    "copy made of it with glyphstation --send --db CONNECTION --log COPY";
            }
        }
    }

    void StartAfresh() {
        offset_ = 0;
        countedTo_ = 0;
        lastStart_ = 0;
        lastId_.clear();
        draining_ = false;
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->linesAhead = 0;
    }

    // Only the bytes appended since the last count are read: a backlog is
    // counted once, not once per batch. The count holds when no append was
    // under way or begun while the file was read: then the lines counted are
    // exactly the `appended` records of this run (and earlier runs' lines),
    // which the accounting of a cut relies on. Appends are a line now and
    // then, so it settles at once; a bound keeps a stuck writer from
    // holding the sender. A log cut before or while it was read is not
    // counted at all: the next look finds the cut with the count before it.
    void Count() {
        const long long countedFrom = countedTo_;
        long long more = 0;
        for (int tries = 0;; ++tries) {
            long long appended = 0;
            long long begun = 0;
            {
                std::unique_lock<std::mutex> lock(shared_->mutex);
                shared_->wake.wait_for(lock, APPEND_SETTLE, [&] { return shared_->appending == 0; });
                appended = shared_->appended;
                begun = shared_->appendsBegun;
            }
            more += outbox_.CountOn(&countedTo_);
            if (outbox_.Fate(lastStart_, offset_, lastId_, countedTo_) == LogFate::CUT) {
                countedTo_ = countedFrom;
                return;
            }
            std::lock_guard<std::mutex> lock(shared_->mutex);
            bool settled = shared_->appending == 0 && shared_->appendsBegun == begun;
            if (settled || tries >= 3) {
                shared_->linesAhead += more;
                shared_->appendedAtCount = appended;
                return;
            }
        }
    }

    long long LinesAhead() const {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        return shared_->linesAhead;
    }

    Work WaitForWork() {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        if (shared_->stopping) {
            return Work::STOP;
        }
        auto now = Clock::now();
        if (shared_->retryNow) {
            shared_->retryNow = false;
            retryAt_ = now;
        }
        bool refusedDue = shared_->status.refused > 0 && now >= refusedRetryAt_;
        if ((shared_->linesAhead > 0 || refusedDue) && now >= retryAt_ && logOpen_) {
            shared_->woken = false;
            return Work::WORK;
        }
        if (shared_->finishing) {
            return Work::STOP;  // all sent, or the last try failed: nothing more goes now
        }
        auto until = now >= retryAt_ ? now + LOOK : std::min(now + LOOK, retryAt_);
        shared_->wake.wait_until(lock, until, [&] { return shared_->woken || shared_->stopping || shared_->retryNow; });
        shared_->woken = false;
        return Work::IDLE;
    }

    // Runs a call to the store, marked as under way for the status.
    bool Call(const std::function<bool()>& call) {
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            shared_->inCall = true;
            shared_->callSince = Clock::now();
        }
        bool ok = call();
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->inCall = false;
        return ok;
    }

    // `setup`: a configuration error's plain words, which then lead: the
    // station keeps trying (it may be mended while it runs) but never calls
    // it an outage.
    void Failed(const std::string& why, const std::string& setup = "") {
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            shared_->status.connected = false;
            shared_->status.setup = !setup.empty();
            shared_->status.lastError = setup.empty() ? why : setup;
            shared_->status.driverWords = setup.empty() ? "" : why;
        }
        retryAt_ = Clock::now() + RETRY;
    }

    bool Connect() {
        std::string error;
        std::string setup;
        if (!Call([&] { return shared_->store->Ready(&error, &setup); })) {
            Failed(error, setup);
            return false;
        }
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->status.setup = false;
        shared_->status.driverWords.clear();
        return true;
    }

    // The records kept refused go again, now and then: a schema mended, a
    // column widened, and they are taken.
    void SendRefusedAgain() {
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            if (shared_->status.refused == 0 || Clock::now() < refusedRetryAt_) {
                return;
            }
        }
        refusedRetryAt_ = Clock::now() + REFUSED_RETRY;
        std::vector<RefusedRecord> kept;
        std::vector<std::string> unreadable;
        std::string error;
        if (!refused_.Load(&kept, &unreadable, &error)) {
            Note(shared_.get(), error);
            return;
        }
        std::vector<RefusedRecord> still;
        long long went = 0;
        for (size_t first = 0; first < kept.size(); first += BATCH) {
            std::vector<RecordRow> rows;
            for (size_t i = first; i < std::min(kept.size(), first + BATCH); ++i) {
                rows.push_back(kept[i].row);
            }
            std::vector<RecordVerdict> verdicts;
            if (!Call([&] { return shared_->store->Store(rows, &verdicts, &error); })) {
                Failed(error);
                return;  // the file stays as it was
            }
            for (size_t i = 0; i < rows.size(); ++i) {
                if (verdicts[i].verdict == StoreVerdict::REFUSED) {
                    still.push_back(RefusedRecord{rows[i], verdicts[i].reason});
                } else {
                    ++went;
                }
            }
        }
        if (went > 0 && !refused_.Replace(still, unreadable, &error)) {
            Note(shared_.get(), error + ": its records are in the database and stay in it as well");
            return;
        }
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->status.refused = static_cast<long long>(still.size() + unreadable.size());
        shared_->status.sent += went;
        if (went > 0) {
            shared_->status.note += (shared_->status.note.empty() ? "" : "; ") + std::to_string(went) +
                                    " record(s) kept in " + refused_.Path() + " are now in the database";
        }
    }

    // One batch of the lines counted: stored, the refused kept aside, and
    // only then the progress moved on.
    void SendBatch() {
        if (LinesAhead() == 0) {
            return;
        }
        std::string error;
        OutboxRead read;
        if (!outbox_.Read(offset_, BATCH, &read, &error, countedTo_)) {
            Failed(error);
            return;
        }
        // Cut or replaced since the last look, perhaps while being read: the
        // lines read may be another file's. The next look says what was lost
        // and starts afresh; nothing of these goes, nor counts as gone.
        LogFate fate = outbox_.Fate(lastStart_, offset_, lastId_, countedTo_);
        if (fate == LogFate::CUT || (fate == LogFate::REPLACED && !draining_)) {
            return;
        }
        for (const std::string& line : read.notRecords) {
            Note(shared_.get(), "not a record, not sent: " + line);
        }
        std::vector<RecordRow> rows;
        for (const OutboxRecord& record : read.records) {
            rows.push_back(record.row);
        }
        std::vector<RecordVerdict> verdicts;
        if (!rows.empty() && !Call([&] { return shared_->store->Store(rows, &verdicts, &error); })) {
            Failed(error);
            return;
        }
        std::vector<RefusedRecord> refused;
        long long went = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (verdicts[i].verdict == StoreVerdict::REFUSED) {
                refused.push_back(RefusedRecord{rows[i], verdicts[i].reason});
            } else {
                ++went;
            }
        }
        if (!refused_.Add(refused, &error)) {
            Failed("the records the database refused cannot be kept (" + error + "): they wait in the log");
            return;
        }
        // Committed and kept: only now does the progress move on. A log
        // renamed away keeps the progress of its successor untouched.
        std::string kept;
        if (!draining_ && read.end > offset_ && !read.lastId.empty() && !outbox_.SaveProgress(read, &error)) {
            kept = "the progress file could not be written (" + error + "): the next start sends these again";
        }
        bool nothingRead = read.end == offset_;
        offset_ = read.end;
        if (!read.lastId.empty()) {
            lastStart_ = read.lastStart;
            lastId_ = read.lastId;
        }
        std::lock_guard<std::mutex> lock(shared_->mutex);
        // Lines counted that no longer read (cannot happen with one writer
        // appending whole lines): counted again from here at the next look.
        shared_->linesAhead = nothingRead ? 0 : std::max(0LL, shared_->linesAhead - read.lines);
        if (nothingRead) {
            countedTo_ = offset_;
        }
        shared_->status.connected = true;
        shared_->status.sent += went;
        if (!refused.empty()) {
            shared_->status.refused += static_cast<long long>(refused.size());
            shared_->status.refusal = refused.back().reason;
            shared_->status.note += std::string(shared_->status.note.empty() ? "" : "; ") +
                                    std::to_string(refused.size()) + " record(s) refused by the database, kept in " +
                                    refused_.Path() + ": " + refused.back().reason;
        }
        shared_->status.lastError = kept;
    }

    std::shared_ptr<RecordSender::Shared> shared_;
    Outbox outbox_;
    RefusedRecords refused_;
    bool logOpen_ = false;
    bool draining_ = false;  // the log was renamed away: its tail goes first
    long long offset_ = 0;     // past the last line sent
    long long countedTo_ = 0;  // past the last line counted
    long long lastStart_ = 0;  // the line sent last, to tell a log replaced or cut under us
    std::string lastId_;
    Clock::time_point retryAt_ = Clock::now();
    Clock::time_point refusedRetryAt_ = Clock::now();
};
}  // namespace

RecordSender::~RecordSender() {
    if (thread_.joinable()) {
        Finish(std::chrono::milliseconds(0));
    }
}

void RecordSender::Start(const std::string& logPath, const std::string& connection, bool createTables) {
    Start(logPath, DatabaseStore(connection, createTables));
}

void RecordSender::Start(const std::string& logPath, std::unique_ptr<RecordStore> store) {
    shared_ = std::make_shared<Shared>();
    shared_->logPath = logPath;
    shared_->store = std::move(store);
    std::shared_ptr<Shared> shared = shared_;
    thread_ = std::thread([shared] { SendLoop(shared).Run(); });
}

void RecordSender::AppendBegins() {
    if (shared_ == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(shared_->mutex);
    ++shared_->appending;
    ++shared_->appendsBegun;
}

void RecordSender::AppendEnded(bool written) {
    if (shared_ == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->appending = std::max(0, shared_->appending - 1);
    if (written) {
        ++shared_->appended;
        shared_->woken = true;
    }
    shared_->wake.notify_all();
}

SenderStatus RecordSender::Status() const {
    if (shared_ == nullptr) {
        return SenderStatus();
    }
    std::lock_guard<std::mutex> lock(shared_->mutex);
    SenderStatus status = shared_->status;
    // Appended since the last count, whatever the thread is doing: a record
    // may be counted twice for a moment, never not at all.
    status.waiting = shared_->linesAhead + std::max(0LL, shared_->appended - shared_->appendedAtCount);
    status.silentSeconds =
        shared_->inCall
            ? static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - shared_->callSince)
                                   .count())
            : 0;
    return status;
}

std::string RecordSender::News() {
    if (shared_ == nullptr) {
        return "";
    }
    SenderStatus status = Status();
    std::lock_guard<std::mutex> lock(shared_->mutex);
    std::string news;
    if (!shared_->status.note.empty()) {
        news = "database: " + shared_->status.note;
        shared_->status.note.clear();
    }
    // The state in words: working, or the error records wait for.
    std::string state = status.lastError.empty() ? (status.connected ? "connected" : "") : status.lastError;
    if (state != shared_->told && !state.empty()) {
        news += (news.empty() ? "" : "\n") + std::string("database: ") +
                (status.lastError.empty() ? "connected, records are sent"
                 : status.setup ? status.lastError + " - check --db; records wait in the log until it connects (" +
                                      status.driverWords + ")"
                                : std::to_string(status.waiting) + " record(s) wait: " + status.lastError);
        shared_->told = state;
    }
    return news;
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

namespace {
// Why records wait: the last failure, or a call the database has not
// answered for a while.
std::string WaitReason(const SenderStatus& s) {
    if (!s.lastError.empty()) {
        return s.lastError;
    }
    if (s.silentSeconds >= 2) {
        return "the database has not answered for " + std::to_string(s.silentSeconds) + " s";
    }
    return "";
}
}  // namespace

std::string SenderStatusText(const SenderStatus& s) {
    if (s.setup) {
        // A setting to mend leads, so that a narrow header still shows it.
        return "database: " + s.lastError + " (check --db), " + std::to_string(s.sent) + " sent, " +
               std::to_string(s.waiting) + " waiting";
    }
    std::string text = "database: " + std::to_string(s.sent) + " sent, " + std::to_string(s.waiting) + " waiting";
    if (s.refused > 0) {
        text += ", " + std::to_string(s.refused) + " refused";
    }
    if (s.lost > 0) {
        text += ", " + std::to_string(s.lost) + " cut from the log unsent";
    }
    std::string why = WaitReason(s);
    if (!why.empty()) {
        text += " (" + why + ")";
    }
    return text;
}

bool AllInDatabase(const SenderStatus& s) {
    return s.waiting == 0 && s.refused == 0 && s.lost == 0;
}

std::string DatabaseEndText(const SenderStatus& s, const std::string& logPath) {
    if (AllInDatabase(s)) {
        return "database: " + std::to_string(s.sent) + " record(s) sent this run, none waiting\n";
    }
    std::string text = "database: " + std::to_string(s.sent) + " record(s) sent this run\n";
    if (s.waiting > 0) {
        std::string why = WaitReason(s);
        text += std::to_string(s.waiting) + " record(s) wait for the database" + (why.empty() ? "" : " (" + why + ")") +
                "; they are sent at the next start with --db, or by glyphstation --send --db CONNECTION --log " +
                logPath + "\n";
    }
    if (s.refused > 0) {
        text += std::to_string(s.refused) + " record(s) refused by the database are kept in " + s.refusedPath +
                (s.refusal.empty() ? "" : " (" + s.refusal + ")") +
                "; once the database takes them, glyphstation --send --db CONNECTION --log " + logPath +
                " sends them\n";
    }
    if (s.lost > 0) {
        text += s.lostText + "\n";
    }
    return text;
}
