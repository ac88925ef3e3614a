// Record lines parsed in batches on worker threads; the giving thread takes
// lines in order and hands on each batch's events once it is parsed.
#include "parallel_lines.h"

#include <algorithm>

struct ParallelLineReader::Batch {
    struct Line {
        int number;
        size_t begin, end;  // in `text`
    };
    std::string text;  // the batch's lines, one after another
    std::vector<Line> lines;
    // What each line parsed into: its record, or why it is none.
    std::vector<Record> records;
    std::vector<std::string> whys;
    std::vector<char> ok;
    bool parsed = false;  // under the reader's mutex
};

ParallelLineReader::ParallelLineReader(const std::string& name, const RecordFileEvents& events, int threads,
                                       size_t batchLines)
    : reader_(name, events), events_(events), batchLines_(std::max<size_t>(batchLines, 1)) {
    // Enough batches that every thread has one while the giver fills the
    // next and one parsed waits to be handed on.
    size_t batches = 2 * (static_cast<size_t>(std::max(threads, 0)) + 1) + 1;
    for (size_t i = 0; i < batches; ++i) {
        window_.push_back(std::unique_ptr<Batch>(new Batch));
    }
    for (int i = 0; i < threads; ++i) {
        threads_.emplace_back([this] { Work(); });
    }
}

ParallelLineReader::~ParallelLineReader() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    queued_.notify_all();
    for (std::thread& t : threads_) {
        t.join();
    }
}

int ParallelLineReader::SpareThreads() {
    // Unknown counts as one core; past a few threads the giver, which hands
    // every record on alone, is what limits.
    unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::min(cores > 1 ? cores - 1 : 0u, 3u));
}

bool ParallelLineReader::Line(const char* begin, const char* end, int* whyLine, std::string* why) {
    int number = 0;
    bool parse = false;
    if (!reader_.Take(&begin, &end, &number, &parse, whyLine, why)) {
        Finish();
        return false;
    }
    if (!parse) {
        return true;
    }
    if (filling_ == nullptr) {
        if (submitted_ - delivered_ == window_.size()) {
            DeliverOldest();
        }
        filling_ = window_[submitted_ % window_.size()].get();
        filling_->text.clear();
        filling_->lines.clear();
    }
    size_t at = filling_->text.size();
    filling_->text.append(begin, end);
    filling_->lines.push_back(Batch::Line{number, at, filling_->text.size()});
    if (filling_->lines.size() == batchLines_) {
        Submit();
    }
    return true;
}

void ParallelLineReader::Finish() {
    if (filling_ != nullptr) {
        Submit();
    }
    while (delivered_ < submitted_) {
        DeliverOldest();
    }
}

void ParallelLineReader::Submit() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        filling_->parsed = false;
        ++submitted_;
    }
    filling_ = nullptr;
    queued_.notify_one();
    // Hand on what is already parsed, so that records do not wait for a
    // full window.
    for (;;) {
        Batch* oldest = window_[delivered_ % window_.size()].get();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (delivered_ == submitted_ || !oldest->parsed) {
                return;
            }
        }
        Deliver(oldest);
        ++delivered_;
    }
}

void ParallelLineReader::DeliverOldest() {
    Batch* oldest = window_[delivered_ % window_.size()].get();
    std::unique_lock<std::mutex> lock(mutex_);
    while (!oldest->parsed) {
        if (taken_ < submitted_) {
            // Rather than wait, parse a queued batch here.
            Batch* batch = window_[taken_++ % window_.size()].get();
            lock.unlock();
            ParseBatch(batch);
            lock.lock();
            batch->parsed = true;
        } else {
            parsed_.wait(lock);
        }
    }
    lock.unlock();
    Deliver(oldest);
    ++delivered_;
}

void ParallelLineReader::Deliver(Batch* batch) {
    for (size_t i = 0; i < batch->lines.size(); ++i) {
        if (batch->ok[i]) {
            events_.record(batch->lines[i].number, std::move(batch->records[i]));
        } else {
            events_.damaged(batch->lines[i].number, batch->whys[i]);
        }
    }
}

void ParallelLineReader::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        queued_.wait(lock, [this] { return stop_ || taken_ < submitted_; });
        if (stop_) {
            return;
        }
        Batch* batch = window_[taken_++ % window_.size()].get();
        lock.unlock();
        ParseBatch(batch);
        lock.lock();
        batch->parsed = true;
        parsed_.notify_one();
    }
}

void ParallelLineReader::ParseBatch(Batch* batch) {
    size_t n = batch->lines.size();
    if (batch->records.size() < n) {
        batch->records.resize(n);
        batch->whys.resize(n);
    }
    batch->ok.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        const Batch::Line& line = batch->lines[i];
        const char* text = batch->text.data();
        batch->ok[i] = reader_.Parse(text + line.begin, text + line.end, &batch->records[i], &batch->whys[i]);
    }
}
