// The result line of the real tools (GLYPH_RESULT=stderr) for every way a
// run ends, against the simulated board: the line is what programs that run
// the tools judge them by, so each ending is checked word for word.
#include <chrono>
#include <csignal>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "console_texts.h"
#include "e2e_support.h"

namespace {
using namespace std::chrono_literals;

// Runs the tool on COM3 with the line asked for.
ToolRun RunWithResult(const std::string& tool, const std::string& device, const std::string& locale = "C",
                      const std::vector<std::string>& arguments = {"3"}) {
    // Only COM3 is set, pointing to the given device, and GLYPH_RESULT=stderr asks for the result
    // line. The default argument "3" selects COM3, and each run is bounded at 30 s.
    ToolLaunch launch;
    launch.tool = tool;
    launch.arguments = arguments;
    launch.environment = {"COM3=" + device, "GLYPH_RESULT=stderr"};
    launch.locale = locale;
    launch.bound = 30s;
    return RunTool(launch);
}

struct EndingCase {
    const char* name;
    const char* tool;
    std::vector<std::string> options;  // the board's
    // These are 1-based numbers of part 1 blocks to spoil before the part is stored. Entries of 0
    // are skipped.
    int wrongBlocks[2];                // part 1 blocks stored with a wrong byte (0: none)
    // false leaves the board without part 1, as in the FILE NOT FOUND row.
    bool storePart1;
    int status;
    const char* line;
};

void PrintTo(const EndingCase& c, std::ostream* os) {
    *os << c.name;
}

using PortGoneTest = ToolsAgainstBoardTest;
class ResultLineTest : public ToolsAgainstBoardTest, public testing::WithParamInterface<EndingCase> {};

TEST_P(ResultLineTest, NamesHowTheRunEnded) {
    const EndingCase& c = GetParam();
    if (c.storePart1) {
        Bytes part1 = PartBytes(IMAGE_PART1);
        for (int k : c.wrongBlocks) {
            if (k > 0) {
                // This XORs 0x20 into byte 7 of block k; for k = 51 that is the byte at 50 *
                // IMAGE_BLOCK_SIZE + 7. With {51, 52}, the VerifyNg row expects ng=51,52.
                part1[static_cast<size_t>((k - 1) * IMAGE_BLOCK_SIZE + 7)] ^= 0x20;
            }
        }
        ASSERT_TRUE(board.PutStoreFile(PART1_FILE_NAME, part1));
    }
    StartBoard(c.options);
    ToolRun run = RunWithResult(c.tool, board.PtyPath());
    EXPECT_EQ(run.status, c.status) << run.out;
    // With the line asked for, standard error must hold exactly that line and nothing else.
    EXPECT_EQ(run.err, std::string(c.line) + "\n");
    // The console for people is the same with the line asked for as without.
    ToolRun quiet = Run(c.tool);
    // The second run uses Run, without GLYPH_RESULT. Its console must match the first run's, and
    // its standard error must stay empty.
    EXPECT_EQ(quiet.out, run.out);
    EXPECT_EQ(quiet.err, "");
}

// The blocks count depends on the tool and the ending. A full write passes with 69 and a full
// check with 118. Faults report how far the run got, so fcs@12 gives 12 and wrongblock@4 gives 3.
// The error0@5x2 resends still end in a pass with 69.
INSTANTIATE_TEST_SUITE_P(
    Endings, ResultLineTest,
    testing::Values(
        EndingCase{
            "WriterPassed", "glyphload2", {}, {0, 0}, true, 0, "glyph-result: outcome=passed kind=passed blocks=69"},
        EndingCase{"VerifierPassed",
                   "glyphcheck1",
                   {},
                   {0, 0},
                   true,
                   0,
                   "glyph-result: outcome=passed kind=passed blocks=118"},
        EndingCase{"VerifyNg",
                   "glyphcheck1",
                   {},
                   {51, 52},
                   true,
                   1,
                   "glyph-result: outcome=failed kind=verify-ng blocks=118 ng=51,52"},
        EndingCase{"Crc",
                   "glyphload2",
                   {"--fault", "fcs@12"},
                   {0, 0},
                   true,
                   1,
                   "glyph-result: outcome=failed kind=crc blocks=12"},
        EndingCase{"BlockNumber",
                   "glyphcheck1",
                   {"--fault", "wrongblock@4"},
                   {0, 0},
                   true,
                   1,
                   "glyph-result: outcome=failed kind=block-number blocks=3"},
        EndingCase{"Command",
                   "glyphcheck1",
                   {"--fault", "ack@2"},
                   {0, 0},
                   true,
                   1,
                   "glyph-result: outcome=failed kind=command blocks=1"},
        EndingCase{"CpuErrorEndsTheWrite",
                   "glyphload2",
                   {"--fault", "error@10"},
                   {0, 0},
                   true,
                   1,
                   "glyph-result: outcome=failed kind=cpu-error blocks=10 text=\"FAULT\""},
        EndingCase{"ResendsThenPassed",
                   "glyphload2",
                   {"--fault", "error0@5x2"},
                   {0, 0},
                   true,
                   0,
                   "glyph-result: outcome=passed kind=passed blocks=69"},
        EndingCase{"CpuErrorFileNotFound",
                   "glyphcheck1",
                   {},
                   {0, 0},
                   false,
                   1,
                   "glyph-result: outcome=failed kind=cpu-error blocks=0 text=\"FILE NOT FOUND\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResultLine, PortThatDoesNotOpenGivesItsMessageInUtf8) {
    struct Case {
        const char* locale;
        std::vector<std::string> arguments;
        const char* line;
    };
    // The message on standard error follows the locale; the line is UTF-8.
    const Case cases[] = {
        {"C",
         {"3"},
         "glyph-result: outcome=failed kind=port blocks=0 "
         "reason=\"COM3: CreateFile Error (/nonexistent/tty: No such file or directory)\""},
        {"C", {"0"}, "glyph-result: outcome=failed kind=port blocks=0 reason=\"COM0: CommPort < 1 (未接続)\""},
        {"C.UTF-8", {"0"}, "glyph-result: outcome=failed kind=port blocks=0 reason=\"COM0: CommPort < 1 (未接続)\""},
    };
    // In every case the reason in the result line is the same UTF-8 text, whether the locale is C
    // or C.UTF-8.
    for (const Case& c : cases) {
        ToolRun run = RunWithResult("glyphcheck2", "/nonexistent/tty", c.locale, c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        std::string err = run.err;
        // The message for people and the result line share standard error. The line is found by
        // its prefix and compared from there to the end.
        size_t lineStart = err.find("glyph-result: ");
        ASSERT_NE(lineStart, std::string::npos) << err;
        EXPECT_EQ(err.substr(lineStart), std::string(c.line) + "\n") << c.locale;
        // Argument "0" must give a message starting "COM0: CommPort < 1", the other case "COM3:
        // CreateFile". Either must appear before the line.
        EXPECT_NE(err.substr(0, lineStart).find(c.arguments[0] == "0" ? "COM0: CommPort < 1" : "COM3: CreateFile"),
                  std::string::npos)
            << "the message for people comes first: " << err;
    }
}

// A board gone while the tool waits for its answer.
TEST_F(PortGoneTest, PortGoneMidTransferIsItsOwnKind) {
    StartBoard({"--fault", "silence@5"});
    // The tool runs on another thread so this one can watch the frames and kill the board
    // meanwhile.
    auto running = std::async(std::launch::async, [&] { return RunWithResult("glyphload2", board.PtyPath()); });
    auto deadline = std::chrono::steady_clock::now() + 20s;
    // This polls every 5 ms, for at most 20 s, until the board has seen six frames from the tool.
    while (FramesFromTool().size() < 6 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    // Exactly six are required, so seeing more frames than that fails here too.
    ASSERT_EQ(FramesFromTool().size(), 6u) << "the tool never got that far";
    ASSERT_TRUE(board.Signal(SIGKILL));
    board.WaitForExit(5s);
    // Once the board is killed the port is gone. The tool must finish within 10 s and report
    // port-gone with blocks=5.
    ASSERT_EQ(running.wait_for(10s), std::future_status::ready) << "the tool still waits for a gone port";
    ToolRun run = running.get();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "glyph-result: outcome=failed kind=port-gone blocks=5\n");
}
}  // namespace
