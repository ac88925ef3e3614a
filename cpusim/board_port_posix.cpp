// The board's line on POSIX: a pseudo-terminal pair in raw mode, the link
// that names it, non-blocking writes on the master that wait for room with
// poll(), and reads that a stop signal wakes.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "board_port.h"
#include "sim_clock.h"
#include "stop_signal.h"

const char BOARD_PORT_INTRO[] =
    "Opens a\n"
    "pseudo-terminal, prints the device the tools open as the first line on\n"
    "standard output, and answers WRITE and READ sessions one after another\n"
    "until SIGINT/SIGTERM or until --sessions sessions have ended.\n";
const char BOARD_PORT_OPTIONS[] =
    "  --link PATH         also make PATH a symbolic link to the device (replacing an\n"
    "                      older link, never another file); removed at exit\n";

namespace {
constexpr int PTY_NAME_SIZE = 256;

struct PtyPort {
    int master = -1;
    // Held open and never read: with it, the master never sees a hang-up
    // when a tool closes the port between runs, and the line settings stay.
    int slave = -1;
    char slaveName[PTY_NAME_SIZE] = "";
    const char* linkPath = nullptr;
};

PtyPort Ports[MAX_BOARD_PORTS];
thread_local PtyPort* Port = &Ports[0];

void Fail(const char* what) {
    std::fprintf(stderr, "cpusim: %s: %s\n", what, std::strerror(errno));
}

bool SetRawLine(int fd) {
    termios line{};
    if (tcgetattr(fd, &line) != 0) {
        return false;
    }
    // No echo and no byte translation: every byte of a frame must pass as is.
    cfmakeraw(&line);
    line.c_cflag |= CLOCAL | CREAD;
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
    cfsetispeed(&line, B115200);
    cfsetospeed(&line, B115200);
    return tcsetattr(fd, TCSANOW, &line) == 0;
}

bool OpenPty(PtyPort* port) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        Fail("posix_openpt");
        return false;
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    if (grantpt(master) != 0 || unlockpt(master) != 0) {
        Fail("grantpt/unlockpt");
        close(master);
        return false;
    }
    if (ptsname_r(master, port->slaveName, sizeof port->slaveName) != 0) {
        Fail("ptsname_r");
        close(master);
        return false;
    }
    int slave = open(port->slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        Fail(port->slaveName);
        close(master);
        return false;
    }
    if (!SetRawLine(slave)) {
        Fail("raw mode");
        close(slave);
        close(master);
        return false;
    }
    // Writes must never block the board: a full line is waited on with
    // poll(), which also watches for a stop signal.
    int flags = fcntl(master, F_GETFL);
    if (flags == -1 || fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0) {
        Fail("non-blocking master");
        close(slave);
        close(master);
        return false;
    }
    port->master = master;
    port->slave = slave;
    return true;
}

// Points a symbolic link at the slave side, replacing an older link but never
// a file of another kind.
bool CreatePortLink(const char* linkPath, const char* target) {
    struct stat existing {};
    if (lstat(linkPath, &existing) == 0 && !S_ISLNK(existing.st_mode)) {
        std::fprintf(stderr, "cpusim: --link %s: exists and is not a symbolic link\n", linkPath);
        return false;
    }
    // A fresh link renamed over the old one: whoever follows the path never
    // finds it missing or pointing at a stale pty.
    char temporary[PATH_MAX];
    int n = std::snprintf(temporary, sizeof temporary, "%s.cpusim-%ld", linkPath, static_cast<long>(getpid()));
    if (n < 0 || n >= static_cast<int>(sizeof temporary)) {
        std::fprintf(stderr, "cpusim: --link %s: path too long\n", linkPath);
        return false;
    }
    unlink(temporary);
    if (symlink(target, temporary) != 0) {
        Fail(linkPath);
        return false;
    }
    if (rename(temporary, linkPath) != 0) {
        Fail(linkPath);
        unlink(temporary);
        return false;
    }
    return true;
}

// Removes the link if it still points at target.
void RemovePortLink(const char* linkPath, const char* target) {
    char pointsAt[PATH_MAX];
    ssize_t n = readlink(linkPath, pointsAt, sizeof pointsAt - 1);
    if (n < 0) {
        return;
    }
    pointsAt[n] = '\0';
    if (std::strcmp(pointsAt, target) == 0) {
        unlink(linkPath);
    }
}

// Bytes written by the board that no tool has read yet.
int PendingToolInput(const PtyPort& port) {
    int waiting = 0;
    if (ioctl(port.slave, FIONREAD, &waiting) != 0) {
        return 0;
    }
    return waiting;
}
}  // namespace

bool OpenBoardPort(const char* portName, const char* linkPath) {
    if (portName != nullptr) {
        std::fprintf(stderr,
                     "cpusim: --port %s: on this system the board makes its own "
                     "pseudo-terminal (see --help)\n",
                     portName);
        return false;
    }
    if (!OpenPty(Port)) {
        return false;
    }
    if (linkPath != nullptr && !CreatePortLink(linkPath, Port->slaveName)) {
        CloseBoardPort();
        return false;
    }
    Port->linkPath = linkPath;
    return true;
}

const char* BoardPortName() {
    return Port->slaveName;
}

void CloseBoardPort() {
    if (Port->linkPath != nullptr) {
        RemovePortLink(Port->linkPath, Port->slaveName);
        Port->linkPath = nullptr;
    }
    if (Port->master >= 0) {
        close(Port->master);
        Port->master = -1;
    }
    if (Port->slave >= 0) {
        close(Port->slave);
        Port->slave = -1;
    }
}

int ReadBoardPort(uint8_t* buffer, int capacity) {
    pollfd waits[2] = {{Port->master, POLLIN, 0}, {StopWakeFd(), POLLIN, 0}};
    for (;;) {
        if (StopRequested()) {
            return 0;
        }
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (StopRequested()) {
            return 0;
        }
        if ((waits[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            continue;
        }
        ssize_t got = read(Port->master, buffer, static_cast<size_t>(capacity));
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        return got <= 0 ? -1 : static_cast<int>(got);
    }
}

bool WriteBoardPort(const uint8_t* bytes, int n) {
    while (n > 0) {
        ssize_t put = write(Port->master, bytes, static_cast<size_t>(n));
        if (put > 0) {
            bytes += put;
            n -= static_cast<int>(put);
            continue;
        }
        if (put < 0 && (errno == EINTR || errno == EAGAIN)) {
            // The tool's input queue is full: wait until it drains, or stop.
            pollfd waits[2] = {{Port->master, POLLOUT, 0}, {StopWakeFd(), POLLIN, 0}};
            if (StopRequested()) {
                return false;
            }
            poll(waits, 2, -1);
            continue;
        }
        return false;
    }
    return true;
}

int BytesNotYetWithTool() {
    return PendingToolInput(*Port);
}

void UseBoardPort(int k) {
    Port = &Ports[k];
}

void* CurrentBoardPort() {
    return Port;
}

int WriteBoardPortNow(void* port, const uint8_t* bytes, int n) {
    ssize_t put = write(static_cast<PtyPort*>(port)->master, bytes, static_cast<size_t>(n));
    if (put >= 0) {
        return static_cast<int>(put);
    }
    return errno == EINTR || errno == EAGAIN ? 0 : -1;
}
