// The real tools in the guest on the kernel's 8250 UART driver, port 2
// (/dev/ttyS1, no COM<N> set) joined to a simulated board on the host: the
// whole job byte for byte as on a pseudo-terminal, the line settings the
// tools leave, one port held by one tool, the modem lines, ports without a
// UART or without a device, and a C library without the CP932 conversion.
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "line_join.h"
#include "qemu_guest.h"

namespace {
using namespace std::chrono_literals;
using guesttest::GuestRun;

const char* const TOOLS[] = {"glyphload2", "glyphcheck1", "glyphcheck2"};

class UartTest : public ToolsAgainstBoardTest {
protected:
    void SetUp() override { SKIP_WITHOUT_GUEST(testsupport::UART_TIER); }
    // A board holding the factory's part 1, joined to the guest's ttyS1.
    void StartJoinedBoard() {
        ASSERT_TRUE(board.PutStoreFile(PART1_FILE_NAME, PartBytes(IMAGE_PART1)));
        StartBoard();
        ASSERT_TRUE(line.Join(guesttest::LineSocket("line"), board.PtyPath())) << line.Error();
    }
    GuestRun InGuest(const std::string& command) {
        GuestRun run = guesttest::RunInGuest(command);
        EXPECT_EQ(run.trouble, "") << command;
        return run;
    }

    guesttest::LineJoin line;  // goes before the board does
};

TEST_F(UartTest, TheWholeJobPassesByteForByte) {
    ASSERT_NO_FATAL_FAILURE(StartJoinedBoard());
    GuestRun load = InGuest("glyphload2 2");
    EXPECT_EQ(load.status, 0) << load.err;
    EXPECT_EQ(load.out, AckLines(0, 68) + WRITTEN_END);
    EXPECT_EQ(load.err, "");
    Bytes stored;
    ASSERT_TRUE(board.ReadStoreFile(PART2_FILE_NAME, &stored));
    EXPECT_EQ(stored, PartBytes(IMAGE_PART2));

    struct Check {
        const char* tool;
        const ImagePart& part;
    } checks[] = {{"glyphcheck2", IMAGE_PART2}, {"glyphcheck1", IMAGE_PART1}};
    for (const Check& check : checks) {
        GuestRun run = InGuest(std::string(check.tool) + " 2");
        EXPECT_EQ(run.status, 0) << check.tool << ": " << run.err;
        EXPECT_EQ(run.out, VerifierLines(check.part, PartBytes(check.part)) + VERIFIED_END) << check.tool;
        EXPECT_EQ(run.err, "") << check.tool;
    }
}

TEST_F(UartTest, TheToolLeavesTheLineAt115200EightNoneOne) {
    ASSERT_NO_FATAL_FAILURE(StartJoinedBoard());
    // Whatever the line was left at before, the tool sets it afresh.
    ASSERT_EQ(InGuest("stty -F /dev/ttyS1 9600 cs7 parenb parodd cstopb crtscts ixon ixoff").status, 0);
    GuestRun check = InGuest("glyphcheck1 2");
    EXPECT_EQ(check.status, 0) << check.err;
    GuestRun settings = InGuest("stty -F /dev/ttyS1 -a");
    ASSERT_EQ(settings.status, 0) << settings.err;
    std::set<std::string> words;
    std::istringstream text(settings.out);
    for (std::string word; text >> word;) {
        words.insert(word.back() == ';' ? word.substr(0, word.size() - 1) : word);
    }
    EXPECT_NE(settings.out.find("speed 115200 baud"), std::string::npos) << settings.out;
    for (const char* setting : {"cs8", "-parenb", "-cstopb", "-crtscts", "-ixon", "-ixoff", "cread", "clocal"}) {
        EXPECT_EQ(words.count(setting), 1u) << setting << " not in:\n" << settings.out;
    }
}

TEST_F(UartTest, ASecondToolOnTheSamePortIsRefused) {
    // The first tool holds the port, waiting for a board that never answers;
    // the second starts once the first one's lock is taken.
    GuestRun second = InGuest(
        "glyphcheck1 2 >/dev/null 2>&1 & first=$!; n=0; "
        "while ! grep -q FLOCK /proc/locks && [ $n -lt 200 ]; do sleep 0.05; n=$((n+1)); done; "
        "glyphcheck2 2; status=$?; kill $first; exit $status");
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, "COM2: CreateFile Error (/dev/ttyS1: in use by another program)\n");
}

TEST_F(UartTest, DtrAndRtsAreUpWhileAToolRunsAndDropWhenItEnds) {
    // The driver's own view of ttyS1's modem lines, while a tool waits for a
    // board that never answers, and after it has gone.
    GuestRun lines = InGuest(
        "glyphcheck1 2 >/dev/null 2>&1 & tool=$!; n=0; "
        "while ! grep -q FLOCK /proc/locks && [ $n -lt 200 ]; do sleep 0.05; n=$((n+1)); done; "
        "grep \"^1:\" /proc/tty/driver/serial; kill $tool; wait $tool; grep \"^1:\" /proc/tty/driver/serial");
    ASSERT_EQ(lines.status, 0) << lines.err;
    const std::string running = lines.out.substr(0, lines.out.find('\n'));
    const std::string ended = lines.out.substr(running.size() + 1);
    for (const char* signal : {"DTR", "RTS"}) {
        EXPECT_NE(running.find(signal), std::string::npos) << signal << " while running: " << running;
        EXPECT_EQ(ended.find(signal), std::string::npos) << signal << " after the end: " << ended;
    }
}

TEST_F(UartTest, PortsWithoutAUartOrWithoutADeviceSayWhy) {
    struct Case {
        const char* port;
        std::string message;
    } cases[] = {
        // The kernel registers ttyS3 though no UART answers there.
        {"4", "COM4: SetupComm Error (/dev/ttyS3: no serial port hardware behind this name: Input/output error)\n"},
        {"9", "COM9: CreateFile Error (/dev/ttyS8: No such file or directory)\n"},
    };
    for (const Case& c : cases) {
        for (const char* tool : TOOLS) {
            GuestRun run = InGuest(std::string(tool) + " " + c.port);
            EXPECT_EQ(run.status, 1) << tool << " " << c.port;
            EXPECT_EQ(run.out, "") << tool << " " << c.port;
            EXPECT_EQ(run.err, c.message) << tool << " " << c.port;
        }
    }
}

TEST_F(UartTest, WithoutTheCp932ModuleAUtf8ConsoleIsToldOnce) {
    // The guest's C library has no conversion modules at all, as a lean
    // system may: the texts go out as they are, and the user is told why.
    ASSERT_NO_FATAL_FAILURE(StartJoinedBoard());
    GuestRun load = InGuest("LC_ALL=C.UTF-8 glyphload2 2");
    EXPECT_EQ(load.status, 0);
    EXPECT_EQ(load.out, AckLines(0, 68) + WRITTEN_END);
    EXPECT_EQ(load.err,
              "The Japanese texts are shown unconverted, as Shift_JIS: this system has no conversion from CP932 to "
              "UTF-8 (Invalid argument)\n");
}
}  // namespace
