// Record lines parsed on other threads: the same events, in the same order
// and with the same line numbers, as the records library's reader gives on
// one thread, whatever the threads and batches; and several files read so
// count as they do read one after another on one thread.
#include <gtest/gtest.h>

#include <cstdio>

#include "parallel_lines.h"
#include "record_files.h"
#include "record_sets.h"
#include "report_html.h"
#include "report_text.h"
#include "temp_folder.h"

namespace reporttest {
namespace {

std::vector<Try> ManyTries(int count, const std::string& station) {
    std::vector<Try> tries;
    for (int i = 0; i < count; ++i) {
        tries.push_back(Try{station, std::to_string(3 + i % 8), 1 + i / 8, 1 + i % 2, i / 8, "pfni"[i % 7 % 4],
                            22.5 + i % 5, "no output for " + std::to_string(i % 9) + " s", "A" + std::to_string(i % 8)});
    }
    return tries;
}

// Every event as text, and how the reading ended.
struct Heard {
    std::vector<std::string> events;
    bool read = false;
    int whyLine = 0;
    std::string why;
};

RecordFileEvents Listen(Heard* heard) {
    RecordFileEvents events;
    events.record = [heard](int line, Record&& r) {
        heard->events.push_back(std::to_string(line) + " " + r.time + " " + r.station + " " + r.port + " " +
                                std::to_string(r.steps.size()) + " steps");
    };
    events.damaged = [heard](int line, const std::string& why) {
        heard->events.push_back(std::to_string(line) + " damaged: " + why);
    };
    return events;
}

// Gives the text line by line to `reader` (RecordLineReader or
// ParallelLineReader), as the report's file reading does.
template <typename Reader>
void GiveLines(const std::string& text, Reader* reader, Heard* heard) {
    heard->read = true;
    size_t at = 0;
    while (at < text.size() && heard->read) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end;
        heard->read = reader->Line(text.data() + at, text.data() + end, &heard->whyLine, &heard->why);
        at = end + 1;
    }
}

TEST(ParallelLines, SameEventsInLineOrderAsOneThread) {
    const std::string json = RecordFile(ManyTries(300, "st1"), false);
    const std::string csv = RecordFile(ManyTries(300, "st2"), true);
    auto damaged = [](const std::string& text) {
        size_t at = text.find('\n', text.size() / 3);
        return text.substr(0, at + 1) + "\n  \n{\"broken\nnot,a,record\n[1]\n" + text.substr(at + 1);
    };
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"a.jsonl", damaged(json)},
        {"b.csv", damaged(csv)},
        {"c.jsonl", "\xEF\xBB\xBF\r\n" + json.substr(0, json.size() - 7)},  // the last line cut short
        {"d.csv", "\n\n" + csv},
        {"e.csv", "station,port\n" + csv},  // no record file: stops at its first line
        {"f.jsonl", ""},
    };
    for (const Case& c : cases) {
        Heard one;
        RecordFileEvents oneEvents = Listen(&one);
        RecordLineReader sequential(c.name, oneEvents);
        GiveLines(c.text, &sequential, &one);
        for (int threads : {0, 1, 3}) {
            for (size_t batch : {1, 7, 512}) {
                SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads, batches of " +
                             std::to_string(batch));
                Heard many;
                RecordFileEvents manyEvents = Listen(&many);
                ParallelLineReader parallel(c.name, manyEvents, threads, batch);
                GiveLines(c.text, &parallel, &many);
                parallel.Finish();
                EXPECT_EQ(many.read, one.read);
                EXPECT_EQ(many.whyLine, one.whyLine);
                EXPECT_EQ(many.why, one.why);
                EXPECT_EQ(many.events, one.events);
            }
        }
    }
}

// The reader holds a window of batches, not the file: records are handed on
// while lines are still being given.
TEST(ParallelLines, HoldsOnlyAWindowOfBatches) {
    const std::string json = RecordFile(ManyTries(400, "st1"), false);
    for (int threads : {0, 2}) {
        Heard heard;
        RecordFileEvents events = Listen(&heard);
        ParallelLineReader reader("a.jsonl", events, threads, 4);
        GiveLines(json, &reader, &heard);
        // At most the window (2 * (threads + 1) + 1 batches) and the batch
        // being filled wait.
        EXPECT_GE(heard.events.size(), 400u - 4u * (2 * (threads + 1) + 2)) << threads << " threads";
        reader.Finish();
        EXPECT_EQ(heard.events.size(), 400u);
    }
}

// Files read through the parallel reader into one count give the page and
// every try's "FILE:LINE" that reading each file's text on one thread gives, a board's tries spread over files (and read twice)
// included.
TEST(ParallelLines, SeveralFilesCountAsReadInTurn) {
    std::vector<Try> first = ManyTries(1500, "st1");
    std::vector<Try> second = ManyTries(1200, "st2");
    std::vector<Try> third(first.begin() + 700, first.begin() + 900);  // read again, from another file
    for (Try& t : third) {
        t.tryNumber += 2;  // later tries of the same boards
    }
    std::vector<Try> again(first.begin(), first.begin() + 50);
    const std::string dir = testsupport::MakeTempFolder("report-parallel-");
    const std::vector<std::string> files = {
        WriteFile(dir, "a.jsonl", RecordFile(first, false)), WriteFile(dir, "b.csv", RecordFile(second, true)),
        WriteFile(dir, "c.csv", RecordFile(third, true)), WriteFile(dir, "d.jsonl", RecordFile(again, false) + "{\n")};
    RecordReading oneByOne;
    for (const std::string& path : files) {
        std::string text;
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
            text.append(buffer, got);
        }
        std::fclose(f);
        ReadRecordText(path, text, &oneByOne);
    }
    ReportNumbers expected = CountReport(oneByOne.records, ReportFilter{});

    ReportCounter counter;
    RecordReading parallel;
    parallel.counter = &counter;
    for (const std::string& path : files) {
        ReadRecordFile(path, &parallel);
    }
    ReportNumbers got = counter.Count(ReportFilter{});

    EXPECT_EQ(parallel.problems, oneByOne.problems);
    ASSERT_EQ(parallel.problems.size(), 1u);
    EXPECT_EQ(parallel.problems[0].rfind(files[3] + ":51: ", 0), 0u) << parallel.problems[0];
    EXPECT_GT(got.duplicates, 0);
    EXPECT_EQ(got.duplicates, expected.duplicates);
    std::vector<std::string> sources;
    for (const ReportTry& t : got.tries->store.Tries()) {
        sources.push_back(SourceText(t));
    }
    std::vector<std::string> expectedSources;
    for (const ReportRecord& r : oneByOne.records) {
        expectedSources.push_back(r.source);
    }
    EXPECT_EQ(sources, expectedSources);
    EXPECT_EQ(ReportText(got), ReportText(expected));
    EXPECT_EQ(ReportHtml(got, ReportSource{}), ReportHtml(expected, ReportSource{}));
}

}  // namespace
}  // namespace reporttest
