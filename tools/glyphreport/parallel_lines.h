// A record file's lines parsed on several threads, their records and
// problems handed on in line order on the thread that gives the lines.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "record_file.h"

// As RecordLineReader, whose rules it uses: the reader takes each line in
// order, and batches of record lines are parsed by `threads` threads (and by
// the giving thread while it would wait). Events come late, from Line or
// Finish, always on the giving thread and in line order; at most a window
// of batches is held, so memory stays bounded whatever the file's size.
class ParallelLineReader {
  public:
    ParallelLineReader(const std::string& name, const RecordFileEvents& events, int threads, size_t batchLines);
    ~ParallelLineReader();
    ParallelLineReader(const ParallelLineReader&) = delete;
    ParallelLineReader& operator=(const ParallelLineReader&) = delete;

    // As RecordLineReader::Line; when false, the events of every line
    // before have been handed on.
    bool Line(const char* begin, const char* end, int* whyLine, std::string* why);
    // Hands on the events of every line given.
    void Finish();

    // The threads worth starting here: the cores beside the giving thread's.
    static int SpareThreads();

  private:
    struct Batch;
    void Submit();
    void Deliver(Batch* batch);
    // Waits for the oldest batch, parsing a queued one meanwhile, and hands
    // on its events.
    void DeliverOldest();
    void Work();
    void ParseBatch(Batch* batch);

    RecordLineReader reader_;
    const RecordFileEvents& events_;
    size_t batchLines_;
    std::vector<std::unique_ptr<Batch>> window_;  // batch n in window_[n % size]
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable queued_;  // a batch to parse, or stop
    std::condition_variable parsed_;  // a batch parsed
    // Batches by number: [delivered_, submitted_) are out of the giver's
    // hands, [taken_, submitted_) of those still to parse.
    unsigned long submitted_ = 0;
    unsigned long taken_ = 0;
    unsigned long delivered_ = 0;
    bool stop_ = false;
    Batch* filling_ = nullptr;  // window_[submitted_ % size], being filled
};
