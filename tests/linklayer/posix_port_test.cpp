// The POSIX backend for real, on a pseudo-terminal pair: the test holds the
// board's side (the master) and the backend opens the other side as COM7.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <ctime>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "platform.h"
#include "port_device.h"

namespace {
using Bytes = std::vector<uint8_t>;

class PosixPortTest : public testing::Test {
protected:
    void SetUp() override {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        setenv("COM7", ptsname(master), 1);
    }
    void TearDown() override {
        PlatformClosePort();
        unsetenv("COM7");
        close(master);
    }
    void OpenAndConfigure() {
        ASSERT_TRUE(PlatformOpenPort(7));
        ASSERT_TRUE(PlatformSizeQueues(2048, 2048));
        ASSERT_TRUE(PlatformSetLine());
        ASSERT_TRUE(PlatformSetTimeouts());
        ASSERT_TRUE(PlatformSetEventMask());
        ASSERT_TRUE(PlatformPurgeInput());
    }
    void FromBoard(const Bytes& bytes) {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        tcdrain(master);
    }
    // Reads what the tool wrote, within a bound.
    Bytes AtBoard(size_t expected) {
        Bytes got;
        uint8_t buffer[4096];
        while (got.size() < expected) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) {
                break;
            }
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }
    int master = -1;
};

TEST_F(PosixPortTest, AppliesTheLineSettings) {
    OpenAndConfigure();
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios line{};
    ASSERT_EQ(tcgetattr(slave, &line), 0);
    close(slave);
    EXPECT_EQ(cfgetospeed(&line), B115200);
    EXPECT_EQ(cfgetispeed(&line), B115200);
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_NE(line.c_cflag & CLOCAL, 0u);
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
}

TEST_F(PosixPortTest, MovesBytesBothWaysAndPurgesInput) {
    ASSERT_TRUE(PlatformOpenPort(7));
    ASSERT_TRUE(PlatformSetLine());
    FromBoard({0x01, 0x02, 0x03});
    ASSERT_TRUE(PlatformPurgeInput());  // bytes from before the run are dropped
    FromBoard({0x7E, 0x00, 0x04, 0x7E, 0x0A, 0x0D});
    ASSERT_EQ(PlatformBytesWaiting(1), 6);
    uint8_t got[16];
    ASSERT_EQ(PlatformReadPort(got, 6), 6);
    EXPECT_EQ(Bytes(got, got + 6), Bytes({0x7E, 0x00, 0x04, 0x7E, 0x0A, 0x0D}));

    // A write larger than the terminal's buffer still goes out whole.
    Bytes frame(3000);
    for (size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<uint8_t>(i * 7);
    }
    pid_t reader = fork();
    if (reader == 0) {
        _exit(PlatformWritePort(frame.data(), static_cast<int>(frame.size())) == 3000 ? 0 : 1);
    }
    EXPECT_EQ(AtBoard(frame.size()), frame);
    int status = 0;
    waitpid(reader, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(PosixPortTest, WaitingSleepsUntilBytesArrive) {
    ASSERT_TRUE(PlatformOpenPort(7));
    ASSERT_TRUE(PlatformSetLine());
    pid_t board = fork();
    if (board == 0) {
        usleep(100000);
        uint8_t byte = 0x7E;
        _exit(write(master, &byte, 1) == 1 ? 0 : 1);
    }
    // Each wait is bounded; none reports a byte that is not there.
    int waiting = 0;
    for (int wait = 0; wait < 100 && waiting == 0; ++wait) {
        waiting = PlatformBytesWaiting(1);
    }
    EXPECT_EQ(waiting, 1);
    int status = 0;
    waitpid(board, &status, 0);
}

TEST_F(PosixPortTest, AWaitForMoreBytesThanComeGivesThoseThatCame) {
    OpenAndConfigure();
    // Asked for a whole block's frame, the line brings only a short one.
    const Bytes error{0x7E, 0x00, 0x05, 0x00, 0x06, 'N', 'G', 0x00, 0x12, 0x34, 0x7E};
    FromBoard(error);
    int waiting = 0;
    for (int wait = 0; wait < 100 && waiting == 0; ++wait) {
        waiting = PlatformBytesWaiting(1032);
    }
    ASSERT_EQ(waiting, static_cast<int>(error.size()));
    uint8_t got[64];
    ASSERT_EQ(PlatformReadPort(got, waiting), waiting);
    EXPECT_EQ(Bytes(got, got + waiting), error);
}

TEST_F(PosixPortTest, EveryWaitingByteIsReadWhateverTheWaitAskedFor) {
    OpenAndConfigure();
    // More than the terminal hands over in one read while it waits for
    // more than that, and more than one wait can ask for.
    Bytes frame(700);
    for (size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<uint8_t>(i * 13);
    }
    FromBoard(frame);
    for (int needed : {255, 100, 1}) {
        int waiting = 0;
        for (int wait = 0; wait < 100 && waiting == 0; ++wait) {
            waiting = PlatformBytesWaiting(needed);
        }
        ASSERT_EQ(waiting, static_cast<int>(frame.size())) << needed;
        Bytes got(frame.size());
        ASSERT_EQ(PlatformReadPort(got.data(), waiting), waiting) << needed;
        EXPECT_EQ(got, frame) << needed;
        FromBoard(frame);
    }
    // Nothing more than is there: a read asking for more takes what waits.
    Bytes got(frame.size() + 10);
    EXPECT_EQ(PlatformReadPort(got.data(), static_cast<int>(got.size())), static_cast<int>(frame.size()));
}

TEST_F(PosixPortTest, AFrameAtTheLinesPaceWakesTheReaderAFewTimesNotOncePerSlice) {
    OpenAndConfigure();
    // A block's frame as a UART or the simulated board delivers it: slices
    // of 12 bytes, one every 1.04 ms (115200 baud). The board keeps to its
    // clock, so a late slice only joins the next one.
    Bytes frame(1030);
    for (size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<uint8_t>(i * 11);
    }
    const size_t slice = 12;
    pid_t board = fork();
    if (board == 0) {
        timespec due{};
        clock_gettime(CLOCK_MONOTONIC, &due);
        for (size_t at = 0; at < frame.size(); at += slice) {
            size_t n = frame.size() - at < slice ? frame.size() - at : slice;
            if (write(master, frame.data() + at, n) != static_cast<ssize_t>(n)) {
                _exit(1);
            }
            due.tv_nsec += 1041667;
            if (due.tv_nsec >= 1000000000L) {
                due.tv_nsec -= 1000000000L;
                ++due.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
        }
        _exit(0);
    }
    // Every time the reader sleeps and is woken counts, in the kernel's
    // waits too: that is what a station with dozens of boards pays for.
    rusage before{};
    getrusage(RUSAGE_THREAD, &before);
    Bytes got;
    for (int wait = 0; wait < 1000 && got.size() < frame.size(); ++wait) {
        int waiting = PlatformBytesWaiting(static_cast<int>(frame.size() - got.size()));
        ASSERT_GE(waiting, 0);
        if (waiting > 0) {
            uint8_t buffer[2048];
            int n = PlatformReadPort(buffer, waiting);
            ASSERT_GT(n, 0);
            got.insert(got.end(), buffer, buffer + n);
        }
    }
    rusage after{};
    getrusage(RUSAGE_THREAD, &after);
    int status = 0;
    waitpid(board, &status, 0);
    ASSERT_EQ(got, frame);
    // Once per slice would be 86 wakes or more.
    EXPECT_LE(after.ru_nvcsw - before.ru_nvcsw, 30) << "voluntary context switches while the frame came";
}

TEST_F(PosixPortTest, AClosedBoardSideIsAGonePort) {
    OpenAndConfigure();
    FromBoard(Bytes{0x7E, 0x00, 0x04});
    close(master);                             // the board's side goes away, with bytes still unread
    master = posix_openpt(O_RDWR | O_NOCTTY);  // for TearDown
    // Every later call says so at once; none invents bytes.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(PlatformBytesWaiting(1), PORT_GONE);
    }
    const Bytes ack{0x7E, 0x00, 0x04, 0x00, 0x01, 0x36, 0x8E, 0x7E};
    EXPECT_LT(PlatformWritePort(ack.data(), 8), 8);
}

TEST_F(PosixPortTest, ADeviceThatAnswersWithAnIoErrorHasNoHardwareBehindIt) {
    // A hung-up terminal answers every query with EIO, as the UART driver
    // does for a registered port where no UART is fitted.
    ASSERT_TRUE(PlatformOpenPort(7));
    const std::string device = ptsname(master);
    close(master);
    master = posix_openpt(O_RDWR | O_NOCTTY);  // for TearDown
    EXPECT_FALSE(PlatformSizeQueues(2048, 2048));
    EXPECT_EQ(std::string(PlatformPortFailureReason()),
              device + ": no serial port hardware behind this name: Input/output error");
    EXPECT_FALSE(PlatformSetLine());
    EXPECT_EQ(std::string(PlatformPortFailureReason()),
              device + ": no serial port hardware behind this name: Input/output error");
}

TEST_F(PosixPortTest, AHeldPortDoesNotOpenAgain) {
    ASSERT_TRUE(PlatformOpenPort(7));
    pid_t other = fork();
    if (other == 0) {
        _exit(PlatformOpenPort(7) ? 1 : 0);
    }
    int status = 0;
    waitpid(other, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a second program opened the held port";
}

// The variable COM<n> names port n's device when set and not empty; else the
// PC's UART, counted from 0. The station shows the same device the tools open.
TEST(PosixPortNames, APortNumbersDeviceIsItsVariableElseItsUart) {
    struct Case {
        const char* value;  // COM44's, null: unset
        const char* device;
    } cases[] = {{nullptr, "/dev/ttyS43"}, {"", "/dev/ttyS43"}, {"/dev/serial/by-path/x", "/dev/serial/by-path/x"}};
    for (const Case& c : cases) {
        if (c.value != nullptr) {
            setenv("COM44", c.value, 1);
        } else {
            unsetenv("COM44");
        }
        char device[64];
        EXPECT_TRUE(PortNumberDevice(44, device, sizeof device));
        EXPECT_EQ(std::string(device), c.device) << (c.value ? c.value : "unset");
        char tooSmall[8];
        EXPECT_FALSE(PortNumberDevice(44, tooSmall, sizeof tooSmall));
    }
    unsetenv("COM44");
}

TEST(PosixPortNames, MissingDevicesAndPlainFilesAreRefused) {
    setenv("COM41", "/nonexistent/tty", 1);
    EXPECT_FALSE(PlatformOpenPort(41));
    unsetenv("COM41");
    char path[] = "/tmp/glyphport-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    setenv("COM42", path, 1);
    ASSERT_TRUE(PlatformOpenPort(42));
    EXPECT_FALSE(PlatformSizeQueues(2048, 2048));  // not a terminal line
    EXPECT_EQ(std::string(PlatformPortFailureReason()), std::string(path) + ": not a serial port");
    PlatformClosePort();
    unsetenv("COM42");
    unlink(path);
}

TEST(PosixPortNames, APathTooLongIsNotCutToAnotherDevice) {
    // Cut to the buffer, this would be /dev/null behind a run of slashes.
    const std::string path = std::string(4096 - 1 - 9, '/') + "/dev/null" + "-not-a-device";
    EXPECT_FALSE(PlatformOpenDevice(path.c_str()));
    const std::string reason = PlatformPortFailureReason();
    EXPECT_EQ(reason.substr(reason.size() - 20), ": File name too long");
    setenv("COM43", path.c_str(), 1);
    EXPECT_FALSE(PlatformOpenPort(43));
    unsetenv("COM43");
    PlatformClosePort();
}

// Set in a child: its C library then has no CP932 conversion, as on a
// system without that module (iconv_open is wrapped at link time).
bool RefuseCp932 = false;
}  // namespace

extern "C" iconv_t __real_iconv_open(const char* to, const char* from);
extern "C" iconv_t __wrap_iconv_open(const char* to, const char* from) {
    if (RefuseCp932 && (std::strcmp(to, "CP932") == 0 || std::strcmp(from, "CP932") == 0)) {
        errno = EINVAL;
        return reinterpret_cast<iconv_t>(-1);
    }
    return __real_iconv_open(to, from);
}

namespace {
// Console and key wait run in a child: the locale is read once per process.
// The text goes out `writes` times.
std::string ChildConsole(const char* locale, const std::string& sjis, const char* input, bool noCp932 = false,
                         int writes = 1) {
    int out[2];
    if (pipe(out) != 0) {
        return "pipe failed";
    }
    pid_t child = fork();
    if (child == 0) {
        setenv("LC_ALL", locale, 1);
        RefuseCp932 = noCp932;
        int in = open(input, O_RDONLY);
        dup2(in, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        PlatformStartup();
        for (int i = 0; i < writes; ++i) {
            PlatformConsoleWrite(sjis.data(), static_cast<int>(sjis.size()));
        }
        PlatformWaitKey();
        PlatformShowError(u"COM3", u"CommPort < 1 (未接続)");
        _exit(0);
    }
    close(out[1]);
    std::string got;
    char buffer[256];
    pollfd p{out[0], POLLIN, 0};
    while (poll(&p, 1, 5000) > 0) {
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        got.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return got;
}

TEST(PosixConsole, FollowsTheLocaleAndGoesOnAtEndOfInput) {
    const std::string sjis = "\x83\x47\x83\x89\x81\x5b X\n";  // "エラー X\n"
    struct Case {
        const char* locale;
        std::string expected;
    } cases[] = {
        {"C.UTF-8",
         "\xe3\x82\xa8\xe3\x83\xa9\xe3\x83\xbc X\nCOM3: CommPort < 1 (\xe6\x9c\xaa\xe6\x8e\xa5\xe7\xb6\x9a)\n"},
        {"C", sjis + "COM3: CommPort < 1 (\x96\xa2\x90\xda\x91\xb1)\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChildConsole(c.locale, sjis, "/dev/null"), c.expected) << c.locale;
    }
}

TEST(PosixConsole, WithoutTheShiftJisConversionAUtf8ConsoleIsToldOnce) {
    const std::string sjis = "\x83\x47\x83\x89\x81\x5b X\n";  // "エラー X\n"
    const std::string notice =
        "The Japanese texts are shown unconverted, as Shift_JIS: this system has no conversion from CP932 to "
        "UTF-8 (Invalid argument)\n";
    struct Case {
        const char* locale;
        std::string expected;
    } cases[] = {
        // The messages' own conversion (from UTF-16) is still there.
        {"C.UTF-8", notice + sjis + sjis + "COM3: CommPort < 1 (\xe6\x9c\xaa\xe6\x8e\xa5\xe7\xb6\x9a)\n"},
        // Raw Shift_JIS is what this console asked for: nothing to tell.
        {"C", sjis + sjis + "COM3: CommPort < 1 (\?\?\?)\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChildConsole(c.locale, sjis, "/dev/null", true, 2), c.expected) << c.locale;
    }
}

// A key typed on a terminal; what the terminal still holds afterwards is the
// child's exit status (capped), or 255 when the wait did not work at all.
int KeyLeftOver(const std::string& typed) {
    pid_t child = fork();
    if (child == 0) {
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            _exit(255);
        }
        int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
        termios raw{};
        tcgetattr(terminal, &raw);
        cfmakeraw(&raw);
        tcsetattr(terminal, TCSANOW, &raw);
        dup2(terminal, STDIN_FILENO);
        if (write(master, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) {
            _exit(255);
        }
        PlatformWaitKey();
        int left = 0;
        ioctl(STDIN_FILENO, FIONREAD, &left);
        _exit(left > 100 ? 100 : left);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

TEST(PosixConsole, AKeyOfSeveralBytesIsTakenWhole) {
    // An arrow key, a function key, and a plain key with nothing after it.
    for (const std::string typed : {"\x1b[A", "\x1b[15~", "x"}) {
        EXPECT_EQ(KeyLeftOver(typed), 0) << typed.substr(1);
    }
}
}  // namespace
