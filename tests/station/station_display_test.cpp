// The live rows on a real terminal: the station runs in a detached tmux
// session, and the screen is read back with capture-pane while one board
// waits on a silent stretch and after the round has ended.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "cpusim_process.h"
#include "image_part.h"
#include "station_process.h"
#include "tool_process.h"

namespace {
// Runs a shell command and returns its standard output.
std::string Capture(const std::string& command) {
    std::string text;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return text;
    }
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        text.append(buffer, n);
    }
    pclose(pipe);
    return text;
}

// A tmux server of its own, ended with the test.
class TmuxSession {
public:
    TmuxSession() : socket_("glyphstation-test-" + std::to_string(getpid())) {}
    ~TmuxSession() { Capture(Tmux() + " kill-server 2>/dev/null"); }
    std::string Tmux() const { return "tmux -L " + socket_ + " -f /dev/null"; }
    bool Start(const std::string& command, int lines = 30) {
        return std::system((Tmux() + " new-session -d -s station -x 72 -y " + std::to_string(lines) + " '" +
                            command + "'")
                               .c_str()) == 0;
    }
    std::string Screen() const { return Capture(Tmux() + " capture-pane -p -t station"); }
    // The screen with the lines scrolled off its top.
    std::string History() const { return Capture(Tmux() + " capture-pane -p -J -S -200 -t station"); }
    // Reads the screen until it holds `text`, within the bound.
    bool WaitForScreen(const std::string& text, std::chrono::milliseconds bound, std::string* screen) const {
        auto deadline = std::chrono::steady_clock::now() + bound;
        do {
            *screen = Screen();
            if (screen->find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

private:
    std::string socket_;
};

TEST(StationDisplay, LiveRowsRedrawnInPlaceUnderTmux) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "tmux not installed";
    }
    testsupport::CpusimProcess healthy;
    testsupport::CpusimProcess silent;
    std::vector<uint8_t> part1(IMAGE_PART1.bytes, IMAGE_PART1.bytes + IMAGE_PART1.size);
    ASSERT_TRUE(healthy.PutStoreFile(PART1_FILE_NAME, part1));
    ASSERT_TRUE(healthy.Start()) << healthy.Error();
    ASSERT_TRUE(silent.Start({"--fault", "silence@30"})) << silent.Error();

    TmuxSession tmux;
    std::string command = "env LC_ALL=C.UTF-8 TERM=xterm COM41=" + healthy.PtyPath() + " COM42=" + silent.PtyPath() +
                          " " + ToolDirectory() + "/glyphstation --silence 3 41 42; echo station exit $?; sleep 60";
    ASSERT_TRUE(tmux.Start(command));

    // While the silent board waits: the healthy row is done, the other shows
    // its bar at 30 of 69 blocks.
    std::string screen;
    ASSERT_TRUE(tmux.WaitForScreen("30/69", std::chrono::seconds(10), &screen)) << screen;
    ASSERT_TRUE(tmux.WaitForScreen("COM41          passed", std::chrono::seconds(10), &screen)) << screen;
    EXPECT_NE(screen.find("COM42          glyphload2     [########............] 30/69"), std::string::npos) << screen;

    ASSERT_TRUE(tmux.WaitForScreen("station exit 1", std::chrono::seconds(15), &screen)) << screen;
    // Each board has one live row (redrawn in place, never repeated) and one
    // summary row.
    EXPECT_EQ(Count(screen, "COM41"), 2) << screen;
    EXPECT_EQ(Count(screen, "COM42"), 2) << screen;
    // The finished row is longer than the terminal is wide: cut, not wrapped.
    EXPECT_NE(screen.find("COM42          failed       3."), std::string::npos) << screen;
    EXPECT_NE(screen.find("s     glyphload2: no output for 3 s a...\n"), std::string::npos) << screen;
    size_t row = screen.find("COM42          failed");
    EXPECT_EQ(screen.find('\n', row) - row, 71u) << "one column short of the width";
    EXPECT_NE(screen.find("1 passed, 1 failed"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("started"), std::string::npos) << screen;
}
// More boards than the terminal has lines: rows could not be redrawn in
// place, so the station prints plain lines.
TEST(StationDisplay, PlainLinesWhenTheRowsDoNotFit) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "tmux not installed";
    }
    TmuxSession tmux;
    // Ports with no device behind them end at once with "no port".
    std::string command = "env LC_ALL=C.UTF-8 TERM=xterm " + ToolDirectory() +
                          "/glyphstation --job load 3991-3996; echo station exit $?; sleep 60";
    ASSERT_TRUE(tmux.Start(command, 6));
    std::string screen;
    ASSERT_TRUE(tmux.WaitForScreen("station exit 1", std::chrono::seconds(15), &screen)) << screen;
    std::string history = tmux.History();
    for (int port = 3991; port <= 3996; ++port) {
        std::string label = "COM" + std::to_string(port);
        EXPECT_NE(history.find(label + " glyphload2 started\n"), std::string::npos) << history;
        std::string device = "/dev/ttyS" + std::to_string(port - 1);
        EXPECT_NE(history.find(label + " glyphload2 no port, 0 blocks: " + label + ": CreateFile Error (" + device +
                               ": No such file or directory)\n"),
                  std::string::npos)
            << history;
    }
    EXPECT_NE(history.find("0 passed, 0 failed, 6 no port"), std::string::npos) << history;
}

// Ctrl+C typed at the terminal reaches the station, which ends the tools it
// runs (they wait on silent boards for ever here) and says so.
TEST(StationDisplay, CtrlCAtTheTerminalEndsTheRound) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "tmux not installed";
    }
    testsupport::CpusimProcess first;
    testsupport::CpusimProcess second;
    ASSERT_TRUE(first.Start({"--fault", "silence@5"})) << first.Error();
    ASSERT_TRUE(second.Start({"--fault", "silence@5"})) << second.Error();
    TmuxSession tmux;
    std::string command = "env LC_ALL=C.UTF-8 TERM=xterm COM43=" + first.PtyPath() + " COM44=" + second.PtyPath() +
                          " " + ToolDirectory() + "/glyphstation --silence 0 43 44; echo station exit $?; sleep 60";
    ASSERT_TRUE(tmux.Start(command));
    std::string screen;
    ASSERT_TRUE(tmux.WaitForScreen("5/69", std::chrono::seconds(10), &screen)) << screen;
    ASSERT_EQ(std::system((tmux.Tmux() + " send-keys -t station C-c").c_str()), 0);
    ASSERT_TRUE(tmux.WaitForScreen("station exit 130", std::chrono::seconds(10), &screen)) << screen;
    EXPECT_NE(screen.find("COM43          interrupted "), std::string::npos) << screen;
    EXPECT_NE(screen.find("COM44          interrupted "), std::string::npos) << screen;
    EXPECT_NE(screen.find("0 passed, 0 failed, 2 interrupted"), std::string::npos) << screen;
}

// The raw bytes the station writes to a terminal: the rows are redrawn by
// moving up over them, and no more than ten times a second.
TEST(StationDisplay, RedrawsAtMostTenTimesASecond) {
    testsupport::CpusimProcess healthy;
    testsupport::CpusimProcess silent;
    std::vector<uint8_t> part1(IMAGE_PART1.bytes, IMAGE_PART1.bytes + IMAGE_PART1.size);
    ASSERT_TRUE(healthy.PutStoreFile(PART1_FILE_NAME, part1));
    ASSERT_TRUE(healthy.Start()) << healthy.Error();
    ASSERT_TRUE(silent.Start({"--fault", "silence@30"})) << silent.Error();
    std::string program = ToolDirectory() + "/glyphstation";
    std::vector<std::string> env = {"TERM=xterm", "LC_ALL=C.UTF-8", "COM71=" + healthy.PtyPath(),
                                    "COM72=" + silent.PtyPath(), "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(&e[0]);
    }
    envp.push_back(nullptr);
    const char* argv[] = {program.c_str(), "--silence", "2", "71", "72", nullptr};

    winsize size{};
    size.ws_row = 30;
    size.ws_col = 100;
    int master = -1;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execve(argv[0], const_cast<char**>(argv), envp.data());
        _exit(127);
    }
    std::string screen;
    auto deadline = start + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd fd = {master, POLLIN, 0};
        if (poll(&fd, 1, 100) <= 0) {
            continue;
        }
        char buffer[4096];
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) {
            break;  // EIO: the station and its terminal are gone
        }
        screen.append(buffer, static_cast<size_t>(n));
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(master);
    ASSERT_TRUE(WIFEXITED(status)) << screen;
    EXPECT_EQ(WEXITSTATUS(status), 1) << screen;

    int redraws = Count(screen, "\x1b[2A");
    EXPECT_GE(redraws, 5) << "two seconds of silence, the rows redrawn in place";
    EXPECT_LE(redraws, static_cast<int>(seconds * 10) + 1) << redraws << " redraws in " << seconds << " s";
    EXPECT_NE(screen.find("1 passed, 1 failed"), std::string::npos) << screen;
}

// An Enter pressed while a round runs is neither echoed over the rows nor
// taken at the prompt after it: the next round waits for a key pressed once
// the question is there.
TEST(StationDisplay, KeysTypedDuringARoundDoNotAnswerThePromptAfterIt) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "tmux not installed";
    }
    testsupport::CpusimProcess silent;
    ASSERT_TRUE(silent.Start({"--fault", "silence@5"})) << silent.Error();
    TmuxSession tmux;
    std::string command = "env LC_ALL=C.UTF-8 TERM=xterm COM45=" + silent.PtyPath() + " " + ToolDirectory() +
                          "/glyphstation --job load --silence 2 --again 45; echo station exit $?; sleep 60";
    ASSERT_TRUE(tmux.Start(command));
    std::string screen;
    ASSERT_TRUE(tmux.WaitForScreen("5/69", std::chrono::seconds(10), &screen)) << screen;
    ASSERT_EQ(std::system((tmux.Tmux() + " send-keys -t station Enter Enter").c_str()), 0);
    ASSERT_TRUE(tmux.WaitForScreen("Enter: next boards on the same ports, q: end", std::chrono::seconds(10), &screen))
        << screen;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    screen = tmux.Screen();
    EXPECT_EQ(screen.find("round 2"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("glyphload2     ["), std::string::npos) << "no second round's row\n" << screen;
    EXPECT_EQ(Count(screen, "COM45"), 2) << "one live row, one summary row\n" << screen;

    ASSERT_EQ(std::system((tmux.Tmux() + " send-keys -t station exit Enter").c_str()), 0);
    ASSERT_TRUE(tmux.WaitForScreen("station exit 1", std::chrono::seconds(10), &screen)) << screen;
    EXPECT_EQ(screen.find("round 2"), std::string::npos) << screen;
}

// A record that cannot be written while the rows are live is listed in the
// summary, not drawn over by the next redraw.
TEST(StationDisplay, ALostRecordIsListedInTheSummary) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "tmux not installed";
    }
    testsupport::CpusimProcess board;
    std::vector<uint8_t> part1(IMAGE_PART1.bytes, IMAGE_PART1.bytes + IMAGE_PART1.size);
    ASSERT_TRUE(board.PutStoreFile(PART1_FILE_NAME, part1));
    ASSERT_TRUE(board.Start()) << board.Error();
    std::string log = TempPath("records.jsonl");
    TmuxSession tmux;
    // The file may not grow past 40 bytes: no record fits.
    std::string command = "env LC_ALL=C.UTF-8 TERM=xterm COM46=" + board.PtyPath() + " prlimit --fsize=40 -- " +
                          ToolDirectory() + "/glyphstation --job check1 --log " + log +
                          " 46 2>/dev/null; echo station exit $?; sleep 60";
    ASSERT_TRUE(tmux.Start(command));
    std::string screen;
    ASSERT_TRUE(tmux.WaitForScreen("station exit 1", std::chrono::seconds(15), &screen)) << screen;
    size_t table = screen.find("round 1");
    size_t lost = screen.find("record not written: COM46 round 1 try 1: ");
    size_t count = screen.find("1 passed, 0 failed");
    ASSERT_NE(table, std::string::npos) << screen;
    EXPECT_TRUE(lost != std::string::npos && table < lost && lost < count) << screen;
}
}  // namespace
