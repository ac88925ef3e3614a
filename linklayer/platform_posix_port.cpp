// The serial port on POSIX systems (termios). Port N is the device that
// port_device.h names for it; an argument that is a path names the device
// itself. A failed step keeps the system's reason for
// the message; a device that goes away mid-run is reported as PORT_GONE. A
// wait for input sleeps through the line time of the bytes a frame must
// still bring once it is seen arriving at the line's pace, so a long frame
// wakes the tool a few times instead of once for every slice of bytes the
// line delivers. The driver is asked for low latency while the port is held.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform.h"
#include "port_device.h"
#include "posix_low_latency.h"

namespace {
int PortFd = -1;
// The line as set, with the VMIN the terminal has now: a wait changes it
// only when it wants another, since each change is a call into the driver.
termios Line{};

// How long one wait lasts at most: a wait for more bytes than come (the
// board's ERROR where a block was awaited, a block shorter than the part's)
// ends after this with the bytes that did come.
constexpr int WAIT_BOUND_MS = 100;
// VMIN is one cc_t: a longer frame takes several waits.
constexpr int MOST_BYTES_AT_ONCE = 255;
// One byte's time on the line as PlatformSetLine sets it (115200 baud, a
// start bit, 8 data bits, a stop bit): the rest of a frame cannot come
// sooner than this per byte.
constexpr long BYTE_NS = 10L * 1000000000L / 115200L;
// How long a wait looks at the rest of a frame already arriving, to judge
// the line's pace. A source faster than the line (a pseudo-terminal) brings
// more within this than the line could; one at the line's pace does not, and
// a wait then sleeps through the rest instead of being woken by every slice
// (the terminal wakes a waiting reader at each delivery, whatever VMIN asks
// for).
constexpr int PROBE_MS = 2;
// The most a line hands over at once beyond its pace: a USB adapter's packet
// (62 bytes), more than a UART's FIFO holds.
constexpr int DELIVERY_BYTES = 64;
// How many long waits a line judged at its pace is slept through before it is
// judged again, so that a source that changes pace is soon met as it is.
constexpr int PACE_KEPT_FOR = 16;
// How much sooner than the rest's line time a sleep ends: the last bytes
// counted may still have been on their way through the driver.
constexpr long EARLY_NS = 2000000L;
// A rest with less line time than this is waited for in poll(): a few slices
// end it, and poll() returns the moment they have.
constexpr long SHORT_REST_NS = 2 * EARLY_NS;
// Bytes of a frame came in the last wait and nothing was written or dropped
// since: the line is delivering a frame now.
bool FrameArriving = false;
// Long waits left before the line's pace is judged again; 0: judge it now.
int PacedWaitsLeft = 0;
char PortPath[4096];
char FailureReason[sizeof PortPath + 160];  // "<device>: <why>"

// Keeps "<device>: <why>" for the message of the step that failed.
void NoteFailure(const char* why) {
    std::snprintf(FailureReason, sizeof FailureReason, "%s: %s", PortPath, why);
}

void NoteErrno(int error) {
    // Another program's lock, or the driver's own exclusive mode.
    if (error == EWOULDBLOCK || error == EBUSY) {
        NoteFailure("in use by another program");
    } else {
        NoteFailure(std::strerror(error));
    }
}

// The errors a device gives once it is unplugged or its other end is gone.
bool IsGoneError(int error) {
    return error == EIO || error == ENXIO || error == ENODEV;
}

// A terminal query refused. A plain file answers ENOTTY; a serial device
// whose driver found no UART there (a PC registers ttyS0-ttyS3 whether or
// not one is fitted) opens, then answers every query with EIO.
void NoteNoLine(int error) {
    if (IsGoneError(error)) {
        char why[128];
        std::snprintf(why, sizeof why, "no serial port hardware behind this name: %s", std::strerror(error));
        NoteFailure(why);
    } else if (error == ENOTTY) {
        NoteFailure("not a serial port");
    } else {
        NoteErrno(error);
    }
}

// Keeps the device's path; false when it does not fit, since a cut path
// could name some other device.
bool KeepPath(const char* path) {
    return std::snprintf(PortPath, sizeof PortPath, "%s", path) < static_cast<int>(sizeof PortPath);
}

void SleepMilliseconds(long ms) {
    timespec pause{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
}

bool OpenPath() {
    FailureReason[0] = '\0';
    // Non-blocking, so that a modem line without carrier cannot hold the
    // tool in the open, and a read never waits whatever VMIN says: waits
    // are poll()'s alone, and bounded.
    int fd = open(PortPath, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        NoteErrno(errno);
        return false;
    }
    // Exclusive like a COM port: an advisory lock binds root too, where
    // TIOCEXCL would not (and TIOCEXCL would outlive us on a shared pty).
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        NoteErrno(errno);
        close(fd);
        return false;
    }
    PortFd = fd;
    FrameArriving = false;
    PacedWaitsLeft = 0;
    return true;
}
}  // namespace

bool PlatformOpenPort(int portNumber) {
    if (!PortNumberDevice(portNumber, PortPath, sizeof PortPath)) {
        NoteFailure(std::strerror(ENAMETOOLONG));
        return false;
    }
    return OpenPath();
}

bool PlatformIsDevicePath(const char* argument) {
    return argument[0] == '/';
}

bool PlatformOpenDevice(const char* path) {
    if (!KeepPath(path)) {
        NoteFailure(std::strerror(ENAMETOOLONG));
        return false;
    }
    return OpenPath();
}

const char* PlatformPortFailureReason() {
    return FailureReason;
}

bool PlatformSizeQueues(int, int) {
    // The driver's queues are fixed here; what must hold is that this is a
    // terminal line at all and not some other file.
    termios line{};
    if (tcgetattr(PortFd, &line) != 0) {
        NoteNoLine(errno);
        return false;
    }
    return true;
}

bool PlatformSetLine() {
    termios line{};
    if (tcgetattr(PortFd, &line) != 0) {
        NoteNoLine(errno);
        return false;
    }
    cfmakeraw(&line);
    line.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | ISTRIP);
    line.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    line.c_cflag |= CS8 | CREAD | CLOCAL;
    // VTIME 0: poll() then reports input readable once VMIN bytes wait.
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    if (cfsetispeed(&line, B115200) != 0 || cfsetospeed(&line, B115200) != 0 ||
        tcsetattr(PortFd, TCSANOW, &line) != 0) {
        NoteErrno(errno);
        return false;
    }
    Line = line;
    // DTR and RTS on; a pseudo-terminal has no modem lines and refuses this.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(PortFd, TIOCMBIS, &lines);
    // A USB adapter would hold each short answer of the board back for its
    // latency timer; put back when the port closes or the tool ends.
    AskLowLatency(PortFd);
    return true;
}

bool PlatformSetTimeouts() {
    // Reads never wait (the descriptor is non-blocking), writes wait for
    // room in the driver; waits for input are bounded in
    // PlatformBytesWaiting.
    return true;
}

bool PlatformSetEventMask() {
    return true;  // no events are ever waited on
}

bool PlatformPurgeInput() {
    FrameArriving = false;
    return tcflush(PortFd, TCIFLUSH) == 0;
}

void PlatformClosePort() {
    if (PortFd >= 0) {
        PutBackLowLatency();
        close(PortFd);
        PortFd = -1;
    }
}

namespace {
// Makes poll() report input readable only once `bytes` wait (1 to 255). A
// failed change leaves the VMIN as it was: the wait is then shorter or
// bounded, never lost.
void AskForBytes(int bytes) {
    cc_t wanted = static_cast<cc_t>(bytes < 1 ? 1 : (bytes > MOST_BYTES_AT_ONCE ? MOST_BYTES_AT_ONCE : bytes));
    if (Line.c_cc[VMIN] == wanted) {
        return;
    }
    termios line = Line;
    line.c_cc[VMIN] = wanted;
    if (tcsetattr(PortFd, TCSANOW, &line) == 0) {
        Line = line;
    }
}

// The bytes waiting now: 0 when none or the count failed for a passing
// reason, PORT_GONE when a hung-up device refuses even the count (unplugged,
// or the far end of a pseudo-terminal closed: nothing can arrive again).
int CountWaiting(short revents) {
    int waiting = 0;
    if (ioctl(PortFd, FIONREAD, &waiting) == 0) {
        return waiting > 0 ? waiting : 0;
    }
    if ((revents & (POLLHUP | POLLERR)) != 0 && IsGoneError(errno)) {
        return PORT_GONE;
    }
    return 0;
}

// Sleeps in the kernel until VMIN bytes wait, the device hangs up, or `ms`
// have passed; then counts what waits. -1 when interrupted.
int PollAndCount(int ms) {
    pollfd readable{PortFd, POLLIN, 0};
    int ready = poll(&readable, 1, ms);
    if (ready < 0) {
        return -1;
    }
    int waiting = CountWaiting(readable.revents);
    if (waiting == 0 && ready > 0) {
        // Woken with nothing to read: poll() would wake at once again. Pace
        // the retries instead.
        SleepMilliseconds(50);
    }
    return waiting;
}

long NowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000L + now.tv_nsec;
}

// The wait itself; `needed` is at least 1.
int WaitForBytes(int needed) {
    int waiting = CountWaiting(0);
    if (waiting == PORT_GONE || waiting >= needed) {
        return waiting;
    }
    const long restNs = static_cast<long>(needed - waiting) * BYTE_NS;
    if (!FrameArriving || restNs <= SHORT_REST_NS) {
        // Nothing arriving yet (the board's answer may take a while to
        // begin, and its first bytes may be all of a short frame), or so
        // little to come that a slice or two ends it: poll() returns the
        // moment the frame can be whole.
        AskForBytes(FrameArriving ? needed : 1);
        return PollAndCount(WAIT_BOUND_MS);
    }
    const long startNs = NowNs();
    if (PacedWaitsLeft > 0) {
        --PacedWaitsLeft;
    } else {
        const int before = waiting;
        AskForBytes(needed);
        waiting = PollAndCount(PROBE_MS);
        if (waiting < 0 || waiting == PORT_GONE || waiting >= needed) {
            return waiting;
        }
        const long lineCouldBring = (NowNs() - startNs) / BYTE_NS + DELIVERY_BYTES;
        if (waiting - before > lineCouldBring) {
            return waiting;  // faster than the line: take what came, look again
        }
        PacedWaitsLeft = PACE_KEPT_FOR;
    }
    // The rest cannot all be here before its line time has passed; the next
    // wait's poll() takes the last slices the moment they come.
    long sleepNs = (restNs < WAIT_BOUND_MS * 1000000L ? restNs : WAIT_BOUND_MS * 1000000L) - EARLY_NS -
                   (NowNs() - startNs);
    if (sleepNs > 0) {
        timespec pause{sleepNs / 1000000000L, sleepNs % 1000000000L};
        nanosleep(&pause, nullptr);
    }
    return CountWaiting(0);
}
}  // namespace

int PlatformBytesWaiting(int needed) {
    // Bytes already waiting are taken at once; otherwise the wait sleeps in
    // the kernel for at most WAIT_BOUND_MS. A hang-up is reported whatever
    // VMIN says.
    int waiting = WaitForBytes(needed < 1 ? 1 : needed);
    if (waiting < 0 && waiting != PORT_GONE) {
        return 0;  // interrupted: the caller simply asks again
    }
    FrameArriving = waiting > 0;
    return waiting;
}

int PlatformReadPort(uint8_t* buffer, int count) {
    // The terminal hands over at most 64 bytes a read while VMIN is above
    // that (it continues a read only once VMIN bytes are copied), so the
    // bytes asked for are taken in as many reads as that needs, until none
    // is left (EAGAIN: the descriptor never blocks).
    int taken = 0;
    while (taken < count) {
        ssize_t got = read(PortFd, buffer + taken, static_cast<size_t>(count - taken));
        if (got > 0) {
            taken += static_cast<int>(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else if (taken > 0) {
            break;  // what was taken; the next wait sees what went wrong
        } else if (got < 0) {
            return IsGoneError(errno) ? PORT_GONE : -1;
        } else {
            break;
        }
    }
    return taken;
}

int PlatformWritePort(const uint8_t* bytes, int count) {
    // write() may take fewer bytes than asked: a frame goes out whole, or
    // the count written says the line failed (a gone device gives EIO).
    // What comes next is the board's answer, which has yet to begin.
    FrameArriving = false;
    int written = 0;
    while (written < count) {
        ssize_t put = write(PortFd, bytes + written, static_cast<size_t>(count - written));
        if (put > 0) {
            written += static_cast<int>(put);
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else if (put < 0 && errno == EAGAIN) {
            pollfd writable{PortFd, POLLOUT, 0};
            poll(&writable, 1, 1000);
        } else {
            break;
        }
    }
    return written;
}
