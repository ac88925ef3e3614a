// The POSIX backend's low-latency request, on a pseudo-terminal whose serial
// driver settings are played by a stand-in (ioctl is wrapped at link time): a
// pseudo-terminal itself has none, as a USB adapter's driver does.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <fcntl.h>
#include <linux/serial.h>
#include <new>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform.h"

namespace {
// The stand-in driver's state, shared with forked children.
struct FakeDriver {
    bool present;     // answers TIOCGSERIAL / TIOCSSERIAL at all
    bool refusesSet;  // TIOCSSERIAL fails with EPERM, as a strict UART may
    int flags;        // serial_struct.flags as the driver holds them
    int sets;         // TIOCSSERIAL calls that took effect
};
FakeDriver* Driver = nullptr;
}  // namespace

extern "C" int __real_ioctl(int fd, unsigned long request, ...);
extern "C" int __wrap_ioctl(int fd, unsigned long request, ...) {
    va_list rest;
    va_start(rest, request);
    void* argument = va_arg(rest, void*);
    va_end(rest);
    if (Driver != nullptr && Driver->present && (request == TIOCGSERIAL || request == TIOCSSERIAL)) {
        auto* serial = static_cast<serial_struct*>(argument);
        if (request == TIOCGSERIAL) {
            *serial = serial_struct{};
            serial->flags = Driver->flags;
            return 0;
        }
        if (Driver->refusesSet) {
            errno = EPERM;
            return -1;
        }
        Driver->flags = serial->flags;
        ++Driver->sets;
        return 0;
    }
    return __real_ioctl(fd, request, argument);
}

namespace {
constexpr int OTHER_FLAG = ASYNC_SPD_HI;  // a flag of the driver's that must survive

class LowLatencyTest : public testing::Test {
protected:
    void SetUp() override {
        void* shared = mmap(nullptr, sizeof(FakeDriver), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(shared, MAP_FAILED);
        Driver = new (shared) FakeDriver{true, false, OTHER_FLAG, 0};
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        setenv("COM9", ptsname(master), 1);
    }
    void TearDown() override {
        PlatformClosePort();
        unsetenv("COM9");
        close(master);
        munmap(Driver, sizeof(FakeDriver));
        Driver = nullptr;
    }
    static bool Open() { return PlatformOpenPort(9) && PlatformSizeQueues(2048, 2048) && PlatformSetLine(); }
    int master = -1;
};

TEST_F(LowLatencyTest, OnWhileHeldAndAsFoundAfterClose) {
    struct Case {
        const char* name;
        bool present;
        bool refusesSet;
        int before;
        int whileHeld;
    } cases[] = {
        {"off, turned on", true, false, OTHER_FLAG, OTHER_FLAG | ASYNC_LOW_LATENCY},
        {"already on", true, false, OTHER_FLAG | ASYNC_LOW_LATENCY, OTHER_FLAG | ASYNC_LOW_LATENCY},
        {"driver refuses", true, true, OTHER_FLAG, OTHER_FLAG},
        {"no such setting (plain pty)", false, false, OTHER_FLAG, OTHER_FLAG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *Driver = FakeDriver{c.present, c.refusesSet, c.before, 0};
        ASSERT_TRUE(Open());
        EXPECT_EQ(Driver->flags, c.whileHeld);
        PlatformClosePort();
        EXPECT_EQ(Driver->flags, c.before);
        // A setting found on is never written: nothing of ours to undo.
        EXPECT_EQ(Driver->sets, c.whileHeld != c.before && c.present ? 2 : 0);
    }
}

// How a child holding the port ended, and the driver's flags after it.
struct Ending {
    int status;
    int flagsAfter;
};

// The child opens the port, says so, and then ends by `end` (0: exit()
// without closing; otherwise that signal from the parent).
Ending HoldAndEnd(int end, bool ignoreHangUp = false) {
    int ready[2];
    if (pipe(ready) != 0) {
        return {-1, -1};
    }
    pid_t child = fork();
    if (child == 0) {
        if (ignoreHangUp) {
            signal(SIGHUP, SIG_IGN);
        }
        bool opened = PlatformOpenPort(9) && PlatformSizeQueues(2048, 2048) && PlatformSetLine();
        char flagOn = opened && (Driver->flags & ASYNC_LOW_LATENCY) != 0 ? '1' : '0';
        ssize_t ignored = write(ready[1], &flagOn, 1);
        (void)ignored;
        if (end == 0 || !opened) {
            std::exit(opened ? 0 : 3);
        }
        // A signal the tool ignores leaves it running; it then ends normally.
        for (int i = 0; i < 50; ++i) {
            usleep(20000);
        }
        std::exit(4);
    }
    close(ready[1]);
    char flagOn = '?';
    pollfd p{ready[0], POLLIN, 0};
    if (poll(&p, 1, 5000) > 0) {
        ssize_t ignored = read(ready[0], &flagOn, 1);
        (void)ignored;
    }
    close(ready[0]);
    if (flagOn != '1') {
        kill(child, SIGKILL);
    } else if (end != 0) {
        kill(child, end);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return {flagOn == '1' ? status : -1, Driver->flags};
}

TEST_F(LowLatencyTest, EveryEndingShortOfAKillPutsTheSettingBack) {
    struct Case {
        const char* name;
        int end;
    } cases[] = {
        {"exit", 0}, {"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGQUIT", SIGQUIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Driver->flags = OTHER_FLAG;
        Ending ending = HoldAndEnd(c.end);
        ASSERT_NE(ending.status, -1) << "the child did not get low latency";
        // The signal still ends the process, as it did before.
        if (c.end != 0) {
            ASSERT_TRUE(WIFSIGNALED(ending.status));
            EXPECT_EQ(WTERMSIG(ending.status), c.end);
        } else {
            ASSERT_TRUE(WIFEXITED(ending.status));
            EXPECT_EQ(WEXITSTATUS(ending.status), 0);
        }
        EXPECT_EQ(ending.flagsAfter, OTHER_FLAG);
    }
}

TEST_F(LowLatencyTest, AnIgnoredHangUpStaysIgnored) {
    Ending ending = HoldAndEnd(SIGHUP, true);
    ASSERT_NE(ending.status, -1);
    ASSERT_TRUE(WIFEXITED(ending.status));
    EXPECT_EQ(WEXITSTATUS(ending.status), 4);
    EXPECT_EQ(ending.flagsAfter, OTHER_FLAG);
}
}  // namespace
