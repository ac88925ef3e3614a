// The live rows on a real terminal: the station runs in a detached tmux
// session, and the screen is read back with capture-pane while one board
// waits on a silent stretch and after the round has ended; and the raw bytes
// it writes to a pseudo-terminal. Every process starts through the tests'
// one launcher.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "console_lines.h"
#include "cpusim_process.h"
#include "image_part.h"
#include "json_lines.h"
#include "station_process.h"
#include "tool_process.h"
#include "temp_folder.h"

namespace {
using namespace std::chrono_literals;

// A tmux server of its own, ended with the test; each command runs through
// the tests' launcher, bounded.
class TmuxSession {
public:
    explicit TmuxSession(const std::string& tmux)
        : tmux_(tmux), socket_("glyphstation-test-" + std::to_string(getpid())) {}
    ~TmuxSession() { Run({"kill-server"}); }
    bool Start(const std::string& command, int lines = 30, int columns = 72) {
        return Run({"new-session", "-d", "-s", "station", "-x", std::to_string(columns), "-y", std::to_string(lines),
                    command}) == 0;
    }
    bool SendKeys(const std::string& keys) { return Run({"send-keys", "-t", "station", keys}) == 0; }
    // Text typed as it is, not read as key names.
    bool Type(const std::string& text) { return Run({"send-keys", "-l", "-t", "station", text}) == 0; }
    bool Resize(int lines) { return Run({"resize-window", "-t", "station", "-y", std::to_string(lines)}) == 0; }
    std::string Screen() const { return Output({"capture-pane", "-p", "-t", "station"}); }
    // The screen with its colours, as escape sequences.
    std::string ColouredScreen() const { return Output({"capture-pane", "-p", "-e", "-t", "station"}); }
    // The screen with the lines scrolled off its top.
    std::string History() const { return Output({"capture-pane", "-p", "-J", "-S", "-200", "-t", "station"}); }
    // Reads the screen until it holds `text`, within the bound.
    bool WaitForScreen(const std::string& text, std::chrono::milliseconds bound, std::string* screen) const {
        auto deadline = std::chrono::steady_clock::now() + bound;
        do {
            *screen = Screen();
            if (screen->find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(100ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

private:
    std::vector<std::string> Command(const std::vector<std::string>& arguments) const {
        std::vector<std::string> argv = {tmux_, "-L", socket_, "-f", "/dev/null"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    }
    int Run(const std::vector<std::string>& arguments) const {
        return testsupport::RunBounded(Command(arguments), testsupport::OurEnvironment(), 10s);
    }
    std::string Output(const std::vector<std::string>& arguments) const {
        testsupport::ChildProcess child;
        if (!child.Start(Command(arguments), testsupport::OurEnvironment())) {
            return std::string();
        }
        child.CloseInput();
        if (child.WaitForExit(10s) == testsupport::STILL_RUNNING) {
            child.KillGroup();
        }
        return child.Stdout();
    }

    std::string tmux_;
    std::string socket_;
};

// The station on a real terminal emulator: skipped where tmux is missing.
class StationOnTmux : public testing::Test {
protected:
    void SetUp() override {
        std::string tmux = testsupport::FindOnPath("tmux");
        if (tmux.empty()) {
            GTEST_SKIP() << "tmux not installed";
        }
        session = std::make_unique<TmuxSession>(tmux);
    }
    // The fixture mode over two boards that hold part 1, on ports `first`
    // and first + 1, with `options`, logging to `fixtureLog`; its exit status shown
    // after it.
    void StartFixtureOfTwo(int first, const std::string& options) {
        std::vector<uint8_t> part1(IMAGE_PART1.bytes, IMAGE_PART1.bytes + IMAGE_PART1.size);
        std::string ports;
        std::string numbers;
        for (int i = 0; i < 2; ++i) {
            boards[i] = std::make_unique<testsupport::CpusimProcess>();
            ASSERT_TRUE(boards[i]->PutStoreFile(PART1_FILE_NAME, part1));
            ASSERT_TRUE(boards[i]->Start()) << boards[i]->Error();
            ports += " COM" + std::to_string(first + i) + "=" + boards[i]->PtyPath();
            numbers += " " + std::to_string(first + i);
        }
        fixtureLog = testsupport::TempPath("records.jsonl");
        ASSERT_TRUE(session->Start("env LC_ALL=C.UTF-8 TERM=xterm" + ports + " " + ToolDirectory() +
                                   "/glyphstation --watch " + options + " --log " + fixtureLog + numbers +
                                   "; echo station exit $?; sleep 60"));
    }
    std::unique_ptr<TmuxSession> session;
    std::unique_ptr<testsupport::CpusimProcess> boards[2];
    std::string fixtureLog;
};

TEST_F(StationOnTmux, LiveRowsRedrawnInPlaceUnderTmux) {
    testsupport::CpusimProcess healthy;
    testsupport::CpusimProcess silent;
    std::vector<uint8_t> part1(IMAGE_PART1.bytes, IMAGE_PART1.bytes + IMAGE_PART1.size);
    ASSERT_TRUE(healthy.PutStoreFile(PART1_FILE_NAME, part1));
    ASSERT_TRUE(healthy.Start()) << healthy.Error();
    ASSERT_TRUE(silent.Start({"--fault", "silence@30"})) << silent.Error();

    TmuxSession& tmux = *session;
    std::string command = "env LC_ALL=C.UTF-8 TERM=xterm COM41=" + healthy.PtyPath() + " COM42=" + silent.PtyPath() +
                          " " + ToolDirectory() + "/glyphstation --silence 3 41 42; echo station exit $?; sleep 60";
    ASSERT_TRUE(tmux.Start(command));

    // While the silent board waits: the healthy row is done, the other shows
    // its bar at 30 of 69 blocks.
    std::string screen;
    ASSERT_TRUE(tmux.WaitForScreen("30/69", std::chrono::seconds(10), &screen)) << screen;
    ASSERT_TRUE(tmux.WaitForScreen("ok COM41          passed", std::chrono::seconds(10), &screen)) << screen;
    EXPECT_NE(screen.find("COM42          glyphload2     [########............] 30/69"), std::string::npos) << screen;

    ASSERT_TRUE(tmux.WaitForScreen("station exit 1", std::chrono::seconds(15), &screen)) << screen;
    // Each board has one live row (redrawn in place, never repeated) and one
    // summary row.
    EXPECT_EQ(CountOccurrences(screen, "COM41"), 2) << screen;
    EXPECT_EQ(CountOccurrences(screen, "COM42"), 2) << screen;
    // The finished row is longer than the terminal is wide: cut, not wrapped.
    // Its mark first: the outcome reads without colour.
    EXPECT_NE(screen.find("XX COM42          failed       3."), std::string::npos) << screen;
    EXPECT_NE(screen.find("s     glyphload2: no output for 3 ...\n"), std::string::npos) << screen;
    size_t row = screen.find("XX COM42          failed");
    EXPECT_EQ(screen.find('\n', row) - row, 71u) << "one column short of the width";
    EXPECT_NE(screen.find("1 passed, 1 failed"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("started"), std::string::npos) << screen;
    // The summary's reason goes on under itself, broken at a word, and its
    // time is the last try's.
    EXPECT_NE(screen.find("result       last try  tries"), std::string::npos) << screen;
    EXPECT_NE(screen.find("glyphload2   no output for 3 s\n" + std::string(50, ' ') + "after 30 blocks\n"),
              std::string::npos)
        << screen;
}
// More boards than the terminal has lines: rows could not be redrawn in
// place, so the station prints plain lines.
TEST_F(StationOnTmux, PlainLinesWhenTheRowsDoNotFit) {
    TmuxSession& tmux = *session;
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
    // Once, how to name the device instead.
    EXPECT_EQ(CountOccurrences(history, "glyphstation --list shows the serial ports"), 1) << history;
    EXPECT_NE(history.find("(COM3991 is the device /dev/ttyS3990 here"), std::string::npos) << history;
}

// Ctrl+C typed at the terminal reaches the station, which ends the tools it
// runs (they wait on silent boards for ever here) and says so.
TEST_F(StationOnTmux, CtrlCAtTheTerminalEndsTheRound) {
    testsupport::CpusimProcess first;
    testsupport::CpusimProcess second;
    ASSERT_TRUE(first.Start({"--fault", "silence@5"})) << first.Error();
    ASSERT_TRUE(second.Start({"--fault", "silence@5"})) << second.Error();
    TmuxSession& tmux = *session;
    std::string command = "env LC_ALL=C.UTF-8 TERM=xterm COM43=" + first.PtyPath() + " COM44=" + second.PtyPath() +
                          " " + ToolDirectory() + "/glyphstation --silence 0 43 44; echo station exit $?; sleep 60";
    ASSERT_TRUE(tmux.Start(command));
    std::string screen;
    ASSERT_TRUE(tmux.WaitForScreen("5/69", std::chrono::seconds(10), &screen)) << screen;
    ASSERT_TRUE(tmux.SendKeys("C-c"));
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
    std::vector<std::string> env = {"TERM=xterm", "LC_ALL=C.UTF-8", "COM71=" + healthy.PtyPath(),
                                    "COM72=" + silent.PtyPath(), "PATH=/usr/bin:/bin"};
    testsupport::ChildProcess station;
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(
        station.StartOnTerminal({ToolDirectory() + "/glyphstation", "--silence", "2", "71", "72"}, env, 30, 100))
        << station.Error();
    int status = station.WaitForExit(20s);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string screen = station.Stdout();
    EXPECT_EQ(status, 1) << screen;

    int redraws = CountOccurrences(screen, "\x1b[2A");
    EXPECT_GE(redraws, 5) << "two seconds of silence, the rows redrawn in place";
    EXPECT_LE(redraws, static_cast<int>(seconds * 10) + 1) << redraws << " redraws in " << seconds << " s";
    EXPECT_NE(screen.find("1 passed, 1 failed"), std::string::npos) << screen;
}

// An Enter pressed while a round runs is neither echoed over the rows nor
// taken at the prompt after it: the next round waits for a key pressed once
// the question is there.
TEST_F(StationOnTmux, KeysTypedDuringARoundDoNotAnswerThePromptAfterIt) {
    testsupport::CpusimProcess silent;
    ASSERT_TRUE(silent.Start({"--fault", "silence@5"})) << silent.Error();
    TmuxSession& tmux = *session;
    std::string command = "env LC_ALL=C.UTF-8 TERM=xterm COM45=" + silent.PtyPath() + " " + ToolDirectory() +
                          "/glyphstation --job load --silence 2 --again 45; echo station exit $?; sleep 60";
    ASSERT_TRUE(tmux.Start(command));
    std::string screen;
    ASSERT_TRUE(tmux.WaitForScreen("5/69", std::chrono::seconds(10), &screen)) << screen;
    ASSERT_TRUE(tmux.SendKeys("Enter"));
    ASSERT_TRUE(tmux.SendKeys("Enter"));
    ASSERT_TRUE(tmux.WaitForScreen("Enter: next boards on the same ports, q: end", std::chrono::seconds(10), &screen))
        << screen;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    screen = tmux.Screen();
    EXPECT_EQ(screen.find("round 2"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("glyphload2     ["), std::string::npos) << "no second round's row\n" << screen;
    EXPECT_EQ(CountOccurrences(screen, "COM45"), 2) << "one live row, one summary row\n" << screen;

    ASSERT_TRUE(tmux.SendKeys("exit"));
    ASSERT_TRUE(tmux.SendKeys("Enter"));
    ASSERT_TRUE(tmux.WaitForScreen("station exit 1", std::chrono::seconds(10), &screen)) << screen;
    EXPECT_EQ(screen.find("round 2"), std::string::npos) << screen;
}

// A record that cannot be written while the rows are live is listed in the
// summary, not drawn over by the next redraw.
TEST_F(StationOnTmux, ALostRecordIsListedInTheSummary) {
    testsupport::CpusimProcess board;
    std::vector<uint8_t> part1(IMAGE_PART1.bytes, IMAGE_PART1.bytes + IMAGE_PART1.size);
    ASSERT_TRUE(board.PutStoreFile(PART1_FILE_NAME, part1));
    ASSERT_TRUE(board.Start()) << board.Error();
    std::string log = testsupport::TempPath("records.jsonl");
    TmuxSession& tmux = *session;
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

// In the fixture mode a slot's key starts that slot alone, Space every slot
// that waits with its board in place.
TEST_F(StationOnTmux, FixtureKeysStartTheirSlots) {
    ASSERT_NO_FATAL_FAILURE(StartFixtureOfTwo(47, "--until 3 --job check1"));
    TmuxSession& tmux = *session;
    std::string screen;
    // Boards there at the start wait for their keys.
    ASSERT_TRUE(tmux.WaitForScreen("2 !! COM48          board in place: press 2", 10s, &screen)) << screen;
    EXPECT_NE(screen.find("1 !! COM47          board in place: press 1"), std::string::npos) << screen;
    ASSERT_TRUE(tmux.SendKeys("1"));
    ASSERT_TRUE(tmux.WaitForScreen("1 ok COM47          PASSED - next: press 1", 10s, &screen)) << screen;
    EXPECT_NE(screen.find("2 !! COM48          board in place: press 2"), std::string::npos) << screen;
    EXPECT_NE(screen.find("passed 1  failed 0  yield 100%"), std::string::npos) << screen;
    ASSERT_TRUE(tmux.SendKeys("Space"));
    ASSERT_TRUE(tmux.WaitForScreen("station exit 0", 10s, &screen)) << screen;
    EXPECT_NE(screen.find("passed 3  failed 0  yield 100%  lot 3/3"), std::string::npos) << screen;

    std::map<std::string, int> served;
    std::ifstream in(fixtureLog);
    std::string line;
    while (std::getline(in, line)) {
        nlohmann::json record = nlohmann::json::parse(line);
        EXPECT_EQ(record["started_by"], "key") << line;
        ++served[record["port"].get<std::string>()];
    }
    EXPECT_EQ(served["47"], 2);
    EXPECT_EQ(served["48"], 1);
}
}  // namespace

namespace {
using testsupport::JsonLinesIn;

// Stopped with Ctrl+Z and continued with fg from an interactive shell, which
// puts the terminal back into line mode meanwhile: the keys still start
// their slots at once, and a Ctrl+C after it records each board as it was.
TEST_F(StationOnTmux, FixtureGoesOnAfterCtrlZAndFg) {
    std::vector<uint8_t> part1(IMAGE_PART1.bytes, IMAGE_PART1.bytes + IMAGE_PART1.size);
    testsupport::CpusimProcess healthy;
    testsupport::CpusimProcess silent;
    ASSERT_TRUE(healthy.PutStoreFile(PART1_FILE_NAME, part1));
    ASSERT_TRUE(silent.PutStoreFile(PART1_FILE_NAME, part1));
    ASSERT_TRUE(healthy.Start()) << healthy.Error();
    ASSERT_TRUE(silent.Start({"--fault", "silence@5"})) << silent.Error();
    std::string log = testsupport::TempPath("records.jsonl");
    TmuxSession& tmux = *session;
    ASSERT_TRUE(tmux.Start("env PS1='$ ' TERM=xterm bash --norc --noprofile -i"));
    ASSERT_TRUE(tmux.Type("env LC_ALL=C.UTF-8 COM51=" + healthy.PtyPath() + " COM52=" + silent.PtyPath() + " " +
                          ToolDirectory() + "/glyphstation --watch --job check1 --silence 0 --log " + log + " 51 52"));
    ASSERT_TRUE(tmux.SendKeys("Enter"));
    std::string screen;
    ASSERT_TRUE(tmux.WaitForScreen("1 !! COM51          board in place: press 1", 10s, &screen)) << screen;
    ASSERT_TRUE(tmux.SendKeys("C-z"));
    ASSERT_TRUE(tmux.WaitForScreen("Stopped", 10s, &screen)) << screen;
    ASSERT_TRUE(tmux.Type("fg"));
    ASSERT_TRUE(tmux.SendKeys("Enter"));
    ASSERT_TRUE(tmux.SendKeys("1"));
    ASSERT_TRUE(tmux.WaitForScreen("1 ok COM51          PASSED - next: press 1", 10s, &screen)) << screen;
    ASSERT_TRUE(tmux.SendKeys("2"));
    ASSERT_TRUE(tmux.WaitForScreen("4/118", 10s, &screen)) << screen;
    ASSERT_TRUE(tmux.SendKeys("C-c"));
    ASSERT_TRUE(tmux.WaitForScreen("passed 1  failed 0  interrupted 1", 10s, &screen)) << screen;
    ASSERT_TRUE(tmux.Type("echo station exit $?"));
    ASSERT_TRUE(tmux.SendKeys("Enter"));
    ASSERT_TRUE(tmux.WaitForScreen("station exit 130", 10s, &screen)) << screen;
    std::vector<nlohmann::json> records = JsonLinesIn(log);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["port"], "51");
    EXPECT_EQ(records[0]["result"], "passed");
    EXPECT_EQ(records[1]["port"], "52");
    EXPECT_EQ(records[1]["steps"][0]["outcome"], "interrupted");
    EXPECT_EQ(records[1]["steps"][0]["blocks"], 4);
}

// A window made shorter than the rows gets plain lines, with a key-started
// pass asking for the key as the screen does; grown again, the rows are
// drawn again.
TEST_F(StationOnTmux, AShortWindowGetsPlainLinesUntilItGrows) {
    std::vector<uint8_t> part1(IMAGE_PART1.bytes, IMAGE_PART1.bytes + IMAGE_PART1.size);
    testsupport::CpusimProcess board;
    ASSERT_TRUE(board.PutStoreFile(PART1_FILE_NAME, part1));
    ASSERT_TRUE(board.Start()) << board.Error();
    std::string folder = testsupport::TempPath("by-path");
    mkdir(folder.c_str(), 0755);
    std::string slots;
    for (int i = 2; i <= 8; ++i) {
        slots += " " + folder + "/s" + std::to_string(i);
    }
    TmuxSession& tmux = *session;
    std::string command = "env LC_ALL=C.UTF-8 TERM=xterm COM53=" + board.PtyPath() + " " + ToolDirectory() +
                          "/glyphstation --watch --settle 0.2 --job check1 53" + slots +
                          "; echo station exit $?; sleep 60";
    ASSERT_TRUE(tmux.Start(command));
    std::string screen;
    ASSERT_TRUE(tmux.WaitForScreen("board in place: press 1", 10s, &screen)) << screen;
    ASSERT_TRUE(tmux.Resize(6));
    ASSERT_TRUE(tmux.WaitForScreen("(the window is too short for the rows", 10s, &screen)) << screen;
    ASSERT_TRUE(tmux.SendKeys("1"));
    ASSERT_TRUE(tmux.WaitForScreen("COM53 passed in ", 10s, &screen)) << screen;
    EXPECT_NE(screen.find("started by key: next: press 1"), std::string::npos) << screen;
    std::ofstream(folder + "/s2") << "not a port\n";
    ASSERT_TRUE(tmux.WaitForScreen(folder + "/s2 no port in ", 10s, &screen)) << screen;
    ASSERT_TRUE(tmux.Resize(30));
    ASSERT_TRUE(tmux.WaitForScreen("passed 1  failed 0  no port 1  yield 100%", 10s, &screen)) << screen;
    EXPECT_NE(screen.find("PASSED - next: press 1"), std::string::npos) << screen;
    ASSERT_TRUE(tmux.SendKeys("C-c"));
    ASSERT_TRUE(tmux.WaitForScreen("station exit 130", 10s, &screen)) << screen;
}
}  // namespace

namespace {
// A key typed before the station has started is not taken for a slot; an
// upper-case key (Caps Lock) acts as its lower case.
TEST_F(StationOnTmux, FixtureKeysTypedEarlyAreDroppedAndCaseDoesNotMatter) {
    std::vector<uint8_t> part1(IMAGE_PART1.bytes, IMAGE_PART1.bytes + IMAGE_PART1.size);
    testsupport::CpusimProcess board;
    ASSERT_TRUE(board.PutStoreFile(PART1_FILE_NAME, part1));
    ASSERT_TRUE(board.Start()) << board.Error();
    std::string folder = testsupport::TempPath("by-path");
    mkdir(folder.c_str(), 0755);
    std::string slots;
    for (int i = 1; i <= 9; ++i) {
        slots += " " + folder + "/s" + std::to_string(i);
    }
    TmuxSession& tmux = *session;
    // The key goes in while the shell still sleeps before the station.
    std::string command = "sleep 1; env LC_ALL=C.UTF-8 TERM=xterm COM54=" + board.PtyPath() + " " + ToolDirectory() +
                          "/glyphstation --watch --job check1" + slots + " 54; echo station exit $?; sleep 60";
    ASSERT_TRUE(tmux.Start(command));
    ASSERT_TRUE(tmux.SendKeys("a"));
    std::string screen;
    ASSERT_TRUE(tmux.WaitForScreen("board in place: press a", 10s, &screen)) << screen;
    // Given the time to start it, the early key does not.
    std::this_thread::sleep_for(1s);
    screen = tmux.Screen();
    EXPECT_EQ(screen.find("PASSED"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("glyphcheck1"), std::string::npos) << screen;
    ASSERT_TRUE(tmux.SendKeys("A"));
    ASSERT_TRUE(tmux.WaitForScreen("PASSED - next: press a", 10s, &screen)) << screen;
    ASSERT_TRUE(tmux.SendKeys("C-c"));
    ASSERT_TRUE(tmux.WaitForScreen("station exit 130", 10s, &screen)) << screen;
}

// Pass and fail read apart: a mark on every row, colour where the terminal
// has it and NO_COLOR is not set; the footer names the keys, and q ends once
// the running boards are done.
TEST_F(StationOnTmux, FixtureOutcomesReadApartWithAndWithoutColour) {
    struct Case {
        const char* noColour;  // the NO_COLOR setting, or null for none
        bool colour;
    };
    const Case cases[] = {{nullptr, true}, {"1", false}, {"", true}};
    for (const Case& c : cases) {
        std::vector<uint8_t> part1(IMAGE_PART1.bytes, IMAGE_PART1.bytes + IMAGE_PART1.size);
        testsupport::CpusimProcess good;
        testsupport::CpusimProcess bad;
        ASSERT_TRUE(good.PutStoreFile(PART1_FILE_NAME, part1));
        part1[40 * IMAGE_BLOCK_SIZE] ^= 0x01;
        ASSERT_TRUE(bad.PutStoreFile(PART1_FILE_NAME, part1));
        ASSERT_TRUE(good.Start()) << good.Error();
        ASSERT_TRUE(bad.Start()) << bad.Error();
        session = std::make_unique<TmuxSession>(testsupport::FindOnPath("tmux"));
        TmuxSession& tmux = *session;
        std::string setting = c.noColour == nullptr ? "-u NO_COLOR" : std::string("NO_COLOR=") + c.noColour;
        std::string command = "env " + setting + " LC_ALL=C.UTF-8 TERM=xterm-256color COM61=" + good.PtyPath() +
                              " COM62=" + bad.PtyPath() + " " + ToolDirectory() +
                              "/glyphstation --watch --job check1 61 62; echo station exit $?; sleep 60";
        ASSERT_TRUE(tmux.Start(command));
        std::string screen;
        ASSERT_TRUE(tmux.WaitForScreen("2 !! COM62          board in place: press 2", 10s, &screen)) << screen;
        EXPECT_NE(screen.find("1-2 start  q/Esc end  ? help"), std::string::npos) << screen;
        ASSERT_TRUE(tmux.SendKeys("Space"));
        ASSERT_TRUE(tmux.WaitForScreen("2 XX COM62          FAILED glyphcheck1: VERIFY : NG", 10s, &screen))
            << screen;
        ASSERT_TRUE(tmux.WaitForScreen("1 ok COM61          PASSED - next: press 1", 10s, &screen)) << screen;
        std::string coloured = tmux.ColouredScreen();
        // Green before the passed row, red before the failed one.
        size_t passedRow = coloured.find("1 ok COM61");
        size_t failedRow = coloured.find("2 XX COM62");
        ASSERT_NE(passedRow, std::string::npos) << coloured;
        ASSERT_NE(failedRow, std::string::npos) << coloured;
        std::string beforePassed = coloured.substr(0, passedRow).substr(coloured.rfind('\n', passedRow) + 1);
        std::string beforeFailed = coloured.substr(0, failedRow).substr(coloured.rfind('\n', failedRow) + 1);
        EXPECT_EQ(beforePassed.find("32m") != std::string::npos, c.colour) << coloured;
        EXPECT_EQ(beforeFailed.find("31m") != std::string::npos, c.colour) << coloured;
        ASSERT_TRUE(tmux.SendKeys("q"));
        ASSERT_TRUE(tmux.WaitForScreen("station exit 1", 10s, &screen)) << screen;
        EXPECT_NE(screen.find("passed 1  failed 1  yield 50%"), std::string::npos) << screen;
        session.reset();
    }
}

// What must stay in view whatever the window: the failed slot's label and
// mark, the start of its reason or what to do, and the footer; a row per slot
// where the window holds them, else the grid.
TEST_F(StationOnTmux, AFailedSlotStaysInViewInEveryWindow) {
    struct Case {
        int columns, lines, slots;
        bool grid;
    };
    const Case cases[] = {{80, 24, 8, false}, {120, 40, 16, false}, {80, 24, 16, false}, {60, 15, 16, true},
                          {60, 15, 8, false}};
    for (const Case& c : cases) {
        std::vector<uint8_t> part1(IMAGE_PART1.bytes, IMAGE_PART1.bytes + IMAGE_PART1.size);
        part1[50 * IMAGE_BLOCK_SIZE] ^= 0x01;
        testsupport::CpusimProcess bad;
        ASSERT_TRUE(bad.PutStoreFile(PART1_FILE_NAME, part1));
        ASSERT_TRUE(bad.Start()) << bad.Error();
        std::string folder = testsupport::TempPath("by-path");
        mkdir(folder.c_str(), 0755);
        std::string ports;
        for (int i = 1; i < c.slots; ++i) {
            ports += " S" + std::to_string(i) + "=" + folder + "/s" + std::to_string(i);
        }
        session = std::make_unique<TmuxSession>(testsupport::FindOnPath("tmux"));
        TmuxSession& tmux = *session;
        std::string command = "env LC_ALL=C.UTF-8 TERM=xterm COM71=" + bad.PtyPath() + " " + ToolDirectory() +
                              "/glyphstation --watch --job check1" + ports +
                              " BAD=71; echo station exit $?; sleep 60";
        ASSERT_TRUE(tmux.Start(command, c.lines, c.columns));
        std::string screen;
        std::string key = c.slots == 8 ? "8" : "g";
        ASSERT_TRUE(tmux.WaitForScreen(key + " !! BAD", 10s, &screen)) << c.columns << "x" << c.lines << "\n" << screen;
        ASSERT_TRUE(tmux.SendKeys(key));
        ASSERT_TRUE(tmux.WaitForScreen(key + " XX BAD", 10s, &screen)) << c.columns << "x" << c.lines << "\n" << screen;
        ASSERT_TRUE(tmux.WaitForScreen("FAILED glyphcheck1", 10s, &screen)) << screen;
        EXPECT_NE(screen.find("q/Esc end  ? help"), std::string::npos) << screen;
        EXPECT_NE(screen.find("passed 0  failed 1"), std::string::npos) << screen;
        // Its reason: in its row where the width leaves room, else on the
        // line under it.
        EXPECT_NE(screen.find("VERIFY : NG"), std::string::npos) << screen;
        // The grid names no instruction per slot, and puts the failed slot
        // first, at the start of the line under the header.
        EXPECT_EQ(screen.find("insert board") != std::string::npos, !c.grid) << screen;
        if (c.grid) {
            EXPECT_EQ(screen.compare(screen.find('\n') + 1, key.size() + 7, key + " XX BAD"), 0) << screen;
        }
        EXPECT_EQ(screen.find("(the window is too short"), std::string::npos) << screen;
        ASSERT_TRUE(tmux.SendKeys("q"));
        ASSERT_TRUE(tmux.WaitForScreen("station exit 1", 10s, &screen)) << screen;
        session.reset();
    }
}
}  // namespace

namespace {
using testsupport::JsonLinesIn;

// A board's own serial, scanned as a barcode scanner types it (fast, ended by
// Enter), in key mode with fixed adapters: the serial goes to the slot whose
// key follows, a serial that begins with a slot's key starts no slot, and
// repeats are counted by the serial, not by the adapter that stays. The
// station's facts go into every record.
TEST_F(StationOnTmux, ScannedSerialsGoToTheSlotWhoseKeyFollows) {
    ASSERT_NO_FATAL_FAILURE(StartFixtureOfTwo(49, "--until 4 --job check1 --station bench-7 --lot L1 --operator Sato"));
    TmuxSession& tmux = *session;
    std::string screen;
    ASSERT_TRUE(tmux.WaitForScreen("2 !! COM50          board in place: press 2", 10s, &screen)) << screen;
    struct Board {
        const char* scan;  // typed as a scanner types it; empty: none
        const char* key;
        int passed;  // boards passed after it
    } boards[] = {{"U-1\r", "1", 1}, {"1A2\r", "2", 2}, {"", "1", 3}, {"U-1\r", "1", 4}};
    for (const Board& board : boards) {
        if (*board.scan != '\0') {
            ASSERT_TRUE(tmux.Type(board.scan));
            std::string serial(board.scan, std::strlen(board.scan) - 1);
            ASSERT_TRUE(tmux.WaitForScreen("serial " + serial + " for the next board", 10s, &screen)) << screen;
        }
        ASSERT_TRUE(tmux.SendKeys(board.key));
        ASSERT_TRUE(tmux.WaitForScreen(
            board.passed == 4 ? "station exit 0" : "passed " + std::to_string(board.passed) + "  failed 0", 10s,
            &screen))
            << screen;
    }
    std::vector<nlohmann::json> records = JsonLinesIn(fixtureLog);
    ASSERT_EQ(records.size(), 4u);
    const struct {
        const char* port;
        const char* unit;
        int repeat;
    } expected[] = {{"49", "U-1", 0}, {"50", "1A2", 0}, {"49", "", 0}, {"49", "U-1", 1}};
    for (size_t i = 0; i < records.size(); ++i) {
        const nlohmann::json& record = records[i];
        EXPECT_EQ(record["port"], expected[i].port) << i;
        EXPECT_EQ(record["unit"], expected[i].unit) << i;
        EXPECT_EQ(record["repeat"], expected[i].repeat) << i;
        EXPECT_EQ(record["started_by"], "key") << i;
        EXPECT_EQ(record["station"], "bench-7") << i;
        EXPECT_EQ(record["lot"], "L1") << i;
        EXPECT_EQ(record["operator"], "Sato") << i;
        EXPECT_EQ(record["software"].get<std::string>().rfind("glyphstation ", 0), 0u) << record["software"];
        ASSERT_TRUE(record["steps"][0]["seconds"].is_number()) << record;
        EXPECT_GT(record["steps"][0]["seconds"].get<double>(), 0) << record;
        EXPECT_LE(record["steps"][0]["seconds"].get<double>(), record["seconds"].get<double>()) << record;
    }
}

// In --watch, a serial scanned before a board arrives is that board's; with
// --require-unit a board that arrived without one waits, its job not
// started, until its serial is scanned.
TEST_F(StationOnTmux, RequireUnitHoldsAnArrivedBoardUntilItsSerialIsScanned) {
    std::string folder = testsupport::TempPath("by-path");
    mkdir(folder.c_str(), 0755);
    std::string slotA = folder + "/a";
    std::string slotB = folder + "/b";
    std::string log = testsupport::TempPath("records.jsonl");
    TmuxSession& tmux = *session;
    std::string command = "env LC_ALL=C.UTF-8 TERM=xterm " + ToolDirectory() +
                          "/glyphstation --watch --require-unit --settle 0.2 --until 2 --job check1 --log " + log +
                          " " + slotA + " " + slotB + "; echo station exit $?; sleep 60";
    ASSERT_TRUE(tmux.Start(command));
    std::string screen;
    ASSERT_TRUE(tmux.WaitForScreen("insert board", 10s, &screen)) << screen;
    std::vector<uint8_t> part1(IMAGE_PART1.bytes, IMAGE_PART1.bytes + IMAGE_PART1.size);
    auto board = [&](const std::string& link) {
        auto cpusim = std::make_unique<testsupport::CpusimProcess>();
        EXPECT_TRUE(cpusim->PutStoreFile(PART1_FILE_NAME, part1));
        EXPECT_TRUE(cpusim->Start({"--link", link})) << cpusim->Error();
        return cpusim;
    };

    // Scanned first, then the board arrives: it starts with that serial.
    ASSERT_TRUE(tmux.Type("B-1\r"));
    ASSERT_TRUE(tmux.WaitForScreen("serial B-1 for the next board", 10s, &screen)) << screen;
    auto first = board(slotA);
    ASSERT_TRUE(tmux.WaitForScreen("passed 1  failed 0", 20s, &screen)) << screen;

    // Arrived without a serial: held, no job, however long it waits.
    auto second = board(slotB);
    ASSERT_TRUE(tmux.WaitForScreen("board arrived: scan its serial", 10s, &screen)) << screen;
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(JsonLinesIn(log).size(), 1u);
    EXPECT_NE(tmux.Screen().find("board arrived: scan its serial"), std::string::npos) << tmux.Screen();
    ASSERT_TRUE(tmux.Type("B-2\r"));
    ASSERT_TRUE(tmux.WaitForScreen("station exit 0", 20s, &screen)) << screen;

    std::vector<nlohmann::json> records = JsonLinesIn(log);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["port"], slotA);
    EXPECT_EQ(records[0]["unit"], "B-1");
    EXPECT_EQ(records[1]["port"], slotB);
    EXPECT_EQ(records[1]["unit"], "B-2");
    for (const nlohmann::json& record : records) {
        EXPECT_EQ(record["started_by"], "arrival") << record;
        EXPECT_EQ(record["repeat"], 0) << record;
    }
}
}  // namespace
