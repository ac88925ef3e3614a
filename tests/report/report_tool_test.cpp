// glyphreport run as a program: several files from several stations, the
// summary on standard output, the page written, bad lines named on standard
// error, the filters, and the exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "child_process.h"
#include "file_text.h"
#include "record_csv.h"
#include "record_sets.h"
#include "temp_folder.h"

namespace reporttest {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// Outcome of one tool run; status stays -1 when the child never starts, so every status check in
// the tests then fails.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the tool at the GLYPHREPORT path with the given arguments after it, and only PATH in its
// environment. Standard input is closed at once, so the tool reads its files only from the
// arguments. The wait is capped at 60 seconds, then both output streams are collected whatever the
// status.
ToolRun Report(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {GLYPHREPORT};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    testsupport::ChildProcess child;
    ToolRun run;
    if (!child.Start(argv, {"PATH=/usr/bin:/bin"})) {
        ADD_FAILURE() << child.Error();
        return run;
    }
    child.CloseInput();
    run.status = child.WaitForExit(seconds(60));
    run.out = child.Stdout();
    run.err = child.Stderr();
    return run;
}

// Each test gets a fresh temporary folder holding the two station files and a page path, all
// removed in TearDown.
class ReportTool : public ::testing::Test {
protected:
    // The ASSERT ends setup when no folder could be made, so no test writes into an empty path.
    void SetUp() override {
        dir_ = testsupport::MakeTempFolder("glyphreport");
        ASSERT_FALSE(dir_.empty());
        // Station a keeps JSON Lines, station b CSV; b's file has a line cut
        // short and one of the wrong kind.
        a_ = WriteFile(dir_, "a.jsonl",
                       RecordFile({{"a", "3", 1, 1, 0, 'p'},
                                   {"a", "4", 1, 1, 0, 'f', 30, "CRC ERROR(x)"},
                                   {"a", "4", 1, 2, 1, 'p'},
                                   {"a", "5", 1, 1, 1440, 'n'}},
                                  false));
        std::string b = RecordFile({{"b", "3", 1, 1, 10, 'p'}, {"b", "4", 1, 1, 10, 'f'}}, true);
        b += "2026-12-01T08:20:00Z,b,1,3,/dev/x,1,passed\n";
        b += CsvRecordLine(MakeRecord({"b", "5", 1, 1, 20, 'p'}));
        b += "2026-12-01T08:30:00Z,b,x" + CsvRecordLine(MakeRecord({"b", "6", 1, 1, 30, 'p'})).substr(23);
        b_ = WriteFile(dir_, "b.csv", b);
        page_ = dir_ + "/report.html";
    }
    // Errors are ignored so a failed removal cannot fail a test that already passed.
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // dir_ is the temporary folder, a_ and b_ the station files, page_ the HTML page inside dir_.
    std::string dir_, a_, b_, page_;
};

// Seven tries: four from a and three valid ones from b. Boards: a3 and a4 pass, a5 has no port, b3
// and b5 pass, b4 fails. First-pass yield leaves out the no-port board: a3, b3 and b5 pass first
// time, 3 of 5 is 60.0%.
TEST_F(ReportTool, SeveralStationsIntoOnePageAndASummary) {
    ToolRun run = Report({a_, b_, "-o", page_});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("records: 7 tries of 6 boards"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("boards: 6: 4 passed, 1 failed, 1 no port, 0 interrupted"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("first-pass yield: 60.0% (3 of 5"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  b 4: 1, 0.0%, 1\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("lines skipped: 2"), std::string::npos) << run.out;
    // The summary names the page it wrote.
    EXPECT_NE(run.out.find("report: " + page_), std::string::npos);
    // The bad lines by file and line, on standard error only.
    EXPECT_NE(run.err.find(b_ + ":4: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(b_ + ":6: field `round` is not a whole number; line skipped"), std::string::npos) << run.err;
    // The page must repeat the yield and skip count and be written through to its closing tag.
    std::string page = testsupport::ReadWholeFile(page_);
    EXPECT_NE(page.find("<b>60.0%</b><span>first-pass yield (3 of 5)</span>"), std::string::npos);
    EXPECT_NE(page.find("2 malformed lines skipped"), std::string::npos);
    EXPECT_NE(page.find("</html>"), std::string::npos);
}

// Each case adds filters to both files and checks the board count line that results.
TEST_F(ReportTool, Filters) {
    struct Case {
        std::vector<std::string> filters;
        std::string boards;
    };
    const Case cases[] = {
        {{"--station", "a"}, "boards: 3: 2 passed, 0 failed, 1 no port"},
        {{"--station", "a", "--station", "b"}, "boards: 6:"},
        {{"--station", "b", a_, b_, "-o", page_}, "boards: 3: 2 passed, 1 failed"},  // the files after it are files
        {{"--since", "2026-12-02"}, "boards: 1: 0 passed, 0 failed, 1 no port"},
        {{"--until", "2026-12-01"}, "boards: 5: 4 passed, 1 failed"},  // the whole of that day
        {{"--since", "2026-12-01T08:10", "--until", "2026-12-01T08:20:00Z"}, "boards: 2: 1 passed, 1 failed"},
        {{"--station", "c"}, "no boards in the records chosen"},
        // On the --tz clock unless the time names its offset: 17:10 in Tokyo is 08:10 UTC.
        {{"--tz", "Asia/Tokyo", "--since", "2026-12-01T17:10", "--until", "2026-12-01T08:20:00Z"},
         "boards: 2: 1 passed, 1 failed"},
        {{"--tz", "Asia/Tokyo", "--since", "2026-12-01T17:15"}, "boards: 2: 1 passed, 0 failed, 1 no port"},
    };
    // Cases that already list the files, as the --station b case does, run as written; the rest
    // get both files and -o put before the filters.
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.filters;
        if (std::find(arguments.begin(), arguments.end(), a_) == arguments.end()) {
            arguments.insert(arguments.begin(), {a_, b_, "-o", page_});
        }
        ToolRun run = Report(arguments);
        // Failure messages print filters[0] and filters[1], so every case needs at least two
        // entries.
        EXPECT_EQ(run.status, 0) << c.filters[0] << run.err;
        EXPECT_NE(run.out.find(c.boards), std::string::npos) << c.filters[1] << "\n" << run.out;
    }
}

// Adds station c with unit U7 on board c 1 and U8 on c 2, so eight boards in all, reported on the
// Tokyo clock with shifts, CSV tables and one unit's history.
TEST_F(ReportTool, OnTheEngineersClockWithTablesAndABoardsHistory) {
    // A third station that scans each board's serial.
    std::string c = WriteFile(dir_, "c.jsonl",
                              RecordFile({{"c", "1", 1, 1, 0, 'f', 23, "no output for 10 s after 16 blocks", "", 0, "U7"},
                                          {"c", "1", 1, 2, 1, 'p', 23, "", "", 0, "U7"},
                                          {"c", "2", 1, 1, 2, 'f', 23, "no output for 10 s after 17 blocks", "", 0, "U8"}},
                                         false));
    std::string tables = dir_ + "/tables";
    // --tables names a folder that does not exist yet; the tool is expected to create it and write
    // the CSV files there.
    ToolRun run = Report({a_, b_, c, "-o", page_, "--tz", "Asia/Tokyo", "--shifts", "06:00,14:00,22:00", "--tables",
                          tables, "--unit", "U7"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The period starts at 17:00 +09:00, which is 08:00 UTC.
    EXPECT_NE(run.out.find("period: 2026-12-01T17:00:00+09:00 to 2026-12-02T17:00:00+09:00"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("  14:00-22:00: 8, "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("      2  glyphcheck1: no output for N s after N blocks\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("unit U7: 2 tries\n  2026-12-01T17:00:00+09:00 c 1 round 1 try 1: failed"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("tables: " + tables), std::string::npos);
    std::string page = testsupport::ReadWholeFile(page_);
    EXPECT_NE(page.find("<h2>Unit U7</h2>"), std::string::npos);

    // The UTF-8 byte order mark that each table must begin with.
    const std::string bom = "\xEF\xBB\xBF";
    std::string boards = testsupport::ReadWholeFile(tables + "/boards.csv");
    // rfind with position 0 checks only whether the text starts with the header.
    EXPECT_EQ(boards.rfind(bom + "station,port,unit,adapter,first_try,utc_offset,round,tries,result,first_try_result,"
                                 "step,reason,seconds,record\r\n",
                           0),
              0u)
        << boards;
    // Rows end in CRLF, so counting '\n' gives the header plus one row per board.
    EXPECT_EQ(std::count(boards.begin(), boards.end(), '\n'), 1 + 8);  // the header and 8 boards
    EXPECT_NE(boards.find("\r\nc,1,U7,,2026-12-01 17:00:00,+09:00,1,2,passed,failed,,,46.0,"), std::string::npos)
        << boards;
    std::string failures = testsupport::ReadWholeFile(tables + "/failures.csv");
    EXPECT_EQ(failures.rfind(bom + "step,pattern,tries,share,cumulative_share,example\r\n"
                                   "glyphcheck1,no output for N s after N blocks,2,",
                             0),
              0u)
        << failures;
    std::string hours = testsupport::ReadWholeFile(tables + "/by_hour.csv");
    // First hour: 7 boards, a5 being in the next hour. First pass is counted for all 7 and 3 pass
    // first time (a3, b3, b5), 3/7 = 0.428571. Five pass in the end, 5/7 = 0.714286, and b4 and c2
    // fail. The second hour holds only the no-port board, so with zero counted both yields are
    // empty.
    EXPECT_EQ(hours, bom +
                         "hour,utc_offset,boards,first_pass_yield,first_passed,first_pass_counted,final_yield,passed,"
                         "failed\r\n"
                         "2026-12-01 17:00,+09:00,7,0.428571,3,7,0.714286,5,2\r\n"
                         "2026-12-02 17:00,+09:00,1,,0,0,,0,0\r\n");
}

// Usage errors exit with 2 and a message starting "glyphreport: "; each argument list has one bad
// option or none at all.
TEST_F(ReportTool, UsageErrorsAndFilesThatCannotBeRead) {
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {},
             {a_, "--since", "yesterday"},
             {a_, "--until", "2026-12-32"},
             {a_, "--bogus"},
             {a_, "--tz", "Mars/Olympus"},
             {a_, "--tz", "../../etc/passwd"},
             {a_, "--shifts", "6,14,22"}}) {
        ToolRun run = Report(arguments);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find("glyphreport: "), std::string::npos);
    }
    // A missing file is named; the page still holds the others.
    ToolRun run = Report({a_, dir_ + "/missing.jsonl", "-o", page_});
    // An unreadable input gives status 1 but still reports the three boards of a and writes the
    // page.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(dir_ + "/missing.jsonl: "), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("boards: 3:"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::exists(page_));
    // A page that cannot be written.
    run = Report({a_, "-o", dir_ + "/no/such/folder/report.html"});
    // A page whose folder does not exist also gives status 1.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot write the report"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace reporttest
