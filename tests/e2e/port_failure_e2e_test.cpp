// The real tools on POSIX when the port misbehaves: a board that goes away
// mid-transfer, ports that do not open (with the system's reason), a device
// named by path, a closed standard output, and messages without a conversion.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "console_texts.h"
#include "e2e_support.h"
#include "writer_texts.h"

namespace {
using namespace std::chrono_literals;

struct GoneCase {
    const char* name;
    const char* tool;
    const ImagePart* stored;  // the file the board holds, if any
    std::vector<std::string> options;
    size_t framesBeforeKill;  // frames from the tool seen before the board goes
};

void PrintTo(const GoneCase& c, std::ostream* os) {
    *os << c.name;
}

class BoardGoneTest : public ToolsAgainstBoardTest, public testing::WithParamInterface<GoneCase> {
protected:
    // Waits, bounded, until the board has seen this many frames from the tool.
    bool SawFrames(size_t count) {
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (FramesFromTool().size() >= count) {
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
};

TEST_P(BoardGoneTest, TheToolEndsWithThePortErrorLine) {
    const GoneCase& c = GetParam();
    if (c.stored != nullptr) {
        ASSERT_TRUE(board.PutStoreFile(c.stored->fileName, PartBytes(*c.stored)));
    }
    StartBoard(c.options);
    auto running = std::async(std::launch::async, [&] { return Run(c.tool, "C", 60s); });
    ASSERT_TRUE(SawFrames(c.framesBeforeKill)) << "the tool never got that far";
    ASSERT_TRUE(board.Signal(SIGKILL));
    board.WaitForExit(5s);
    // Nothing can arrive any more: the tool must not go on waiting.
    ASSERT_EQ(running.wait_for(10s), std::future_status::ready) << "the tool still waits for a gone port";
    ToolRun run = running.get();
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(Tail(run.out, 3), std::string(MSG_PORT_ERROR) + FAILURE_END);
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(Killed, BoardGoneTest,
                         testing::Values(
                             // A silent board, then gone: the tool is waiting for an answer.
                             GoneCase{"WriterAwaitingAnAck", "glyphload2", nullptr, {"--fault", "silence@5"}, 6},
                             GoneCase{"Check1AwaitingData", "glyphcheck1", &IMAGE_PART1, {"--fault", "silence@3"}, 3},
                             GoneCase{"Check2AwaitingData", "glyphcheck2", &IMAGE_PART2, {"--fault", "silence@3"}, 3},
                             // A board at the line rate, gone while frames flow.
                             GoneCase{"WriterMidTransfer", "glyphload2", nullptr, {"--baud", "115200"}, 10},
                             GoneCase{"CheckerMidTransfer", "glyphcheck1", &IMAGE_PART1, {"--baud", "115200"}, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

// A port that does not open says why, on one line with the usual text.
TEST(PortFailure, TheSystemsReasonFollowsTheMessage) {
    char plain[] = "/tmp/glyph-plain-XXXXXX";
    int plainFd = mkstemp(plain);
    ASSERT_GE(plainFd, 0);
    close(plainFd);
    const std::string file = plain;
    struct Case {
        std::string argument;
        std::string com3;  // what COM3 names, if set
        std::string err;
    } cases[] = {
        {"3", "/nonexistent/ttyUSB0", "COM3: CreateFile Error (/nonexistent/ttyUSB0: No such file or directory)\n"},
        {"/nonexistent/ttyUSB0", "",
         "/nonexistent/ttyUSB0: CreateFile Error (/nonexistent/ttyUSB0: No such file or directory)\n"},
        {"3", file, "COM3: SetupComm Error (" + file + ": not a serial port)\n"},
        {file, "", file + ": SetupComm Error (" + file + ": not a serial port)\n"},
        {"0", "", "COM0: CommPort < 1 (\x96\xa2\x90\xda\x91\xb1)\n"},
    };
    for (const Case& c : cases) {
        ToolLaunch launch;
        launch.tool = "glyphload2";
        launch.arguments = {c.argument};
        if (!c.com3.empty()) {
            launch.environment = {"COM3=" + c.com3};
        }
        launch.bound = 10s;
        ToolRun run = RunTool(launch);
        EXPECT_EQ(run.status, 1) << c.argument;
        EXPECT_EQ(run.out, "") << c.argument;
        EXPECT_EQ(run.err, c.err) << c.argument;
    }
    unlink(plain);
}

using PortTest = ToolsAgainstBoardTest;

TEST_F(PortTest, APortHeldByAnotherProgramSaysSo) {
    StartBoard();
    int held = open(board.PtyPath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    ToolRun run = Run("glyphcheck2", "C", 10s);
    close(held);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "COM3: CreateFile Error (" + board.PtyPath() + ": in use by another program)\n");
}

TEST_F(PortTest, ADevicePathNamesThePort) {
    StartBoard();
    ToolLaunch launch;
    launch.tool = "glyphload2";
    launch.arguments = {board.PtyPath()};
    ToolRun run = RunTool(launch);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Tail(run.out, 2), WRITTEN_END);
    Bytes stored;
    ASSERT_TRUE(board.ReadStoreFile(PART2_FILE_NAME, &stored));
    EXPECT_EQ(stored, PartBytes(IMAGE_PART2));
}

// Runs glyphload2 with standard output a pipe nobody reads any more, as in
// `glyphload2 3 | head -c 0`; the exit status, or -1 when killed by a signal
// or past the bound.
int RunWithClosedOutput(const std::string& device) {
    int out[2];
    if (pipe(out) != 0) {
        return -2;
    }
    close(out[0]);
    std::string path = ToolDirectory() + "/glyphload2";
    pid_t child = fork();
    if (child == 0) {
        int none = open("/dev/null", O_RDWR);
        dup2(none, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(none, STDERR_FILENO);
        execl(path.c_str(), path.c_str(), device.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(PortTest, AClosedStandardOutputDoesNotStopTheWrite) {
    StartBoard();
    EXPECT_EQ(RunWithClosedOutput(board.PtyPath()), 0);
    Bytes stored;
    ASSERT_TRUE(board.ReadStoreFile(PART2_FILE_NAME, &stored));
    EXPECT_EQ(stored, PartBytes(IMAGE_PART2));
}

// Lets a sanitized tool start with a library preloaded ahead of its runtime:
// the tools inherit the test's environment, so the setting is added there
// for the life of the instance.
class PreloadAllowed {
public:
    PreloadAllowed() {
        const char* options = std::getenv("ASAN_OPTIONS");
        had_ = options != nullptr;
        saved_ = had_ ? options : "";
        setenv("ASAN_OPTIONS", (saved_ + (had_ ? ":" : "") + "verify_asan_link_order=0").c_str(), 1);
    }
    ~PreloadAllowed() {
        if (had_) {
            setenv("ASAN_OPTIONS", saved_.c_str(), 1);
        } else {
            unsetenv("ASAN_OPTIONS");
        }
    }

private:
    bool had_;
    std::string saved_;
};

// With the text conversion unavailable (a shim refuses every iconv_open),
// messages still reach standard error, as ASCII with '?' for the rest.
TEST(PortFailure, WithoutAConversionMessagesAreAscii) {
    PreloadAllowed preload;
    for (const char* locale : {"C", "C.UTF-8"}) {
        ToolLaunch launch;
        launch.tool = "glyphcheck1";
        launch.arguments = {"/nonexistent/tty\xe3\x81\x82"};
        launch.locale = locale;
        launch.environment = {std::string("LD_PRELOAD=") + ICONV_REFUSED_LIBRARY};
        launch.bound = 10s;
        ToolRun run = RunTool(launch);
        EXPECT_EQ(run.status, 1) << locale;
        EXPECT_EQ(run.err, "/nonexistent/tty???: CreateFile Error (/nonexistent/tty???: No such file or directory)\n")
            << locale;
        launch.arguments = {"0"};
        run = RunTool(launch);
        EXPECT_EQ(run.err, "COM0: CommPort < 1 (\?\?\?)\n") << locale;
    }
}
}  // namespace
