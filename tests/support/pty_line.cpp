/*
 * The test's end of a serial line to the board. Bytes read from the descriptor pile up in
 * `pending_` until a whole frame can be cut from it, and bytes after that frame stay for the next
 * receive. Every read goes through ReadSome, which polls against one shared deadline, so a receive
 * or a quiet check never waits past its timeout. Open or Adopt must come first; Close, and the
 * destructor through it, drops the descriptor together with any bytes still pending.
 */
#include "pty_line.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "frame_codec.h"

namespace testsupport {

namespace {
using Clock = std::chrono::steady_clock;
}

PtyLine::~PtyLine() {
    Close();
}

bool PtyLine::Open(const std::string& path) {
    Close();
    // O_NOCTTY keeps the device from becoming the test's controlling terminal; O_NONBLOCK makes
    // every wait go through poll.
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        return false;
    }
    termios line{};
    if (tcgetattr(fd_, &line) == 0) {
        // Raw mode turns off echo and line handling so frame bytes pass unchanged; if the
        // attributes cannot be read, the line is used as it is.
        cfmakeraw(&line);
        tcsetattr(fd_, TCSANOW, &line);
    }
    tcflush(fd_, TCIFLUSH);
    pending_.clear();
    return true;
}

void PtyLine::Adopt(int fd) {
    Close();
    // An adopted descriptor is neither set to raw mode nor flushed; it keeps whatever mode it was
    // given.
    fd_ = fd;
}

void PtyLine::Close() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    // Pending bytes go with the descriptor, so none carry over to a line opened later.
    pending_.clear();
}

bool PtyLine::SendRaw(const Bytes& bytes) {
    size_t sent = 0;
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    while (sent < bytes.size()) {
        // Partial writes are resumed. EAGAIN or EINTR waits up to 10 ms for room and retries until
        // 5 s have passed; any other failure, or a write of 0, gives false with part of the bytes
        // perhaps already sent.
        ssize_t put = write(fd_, bytes.data() + sent, bytes.size() - sent);
        if (put > 0) {
            sent += static_cast<size_t>(put);
        } else if (put < 0 && (errno == EAGAIN || errno == EINTR) && Clock::now() < deadline) {
            pollfd writable{fd_, POLLOUT, 0};
            poll(&writable, 1, 10);
        } else {
            return false;
        }
    }
    return true;
}

bool PtyLine::SendFrame(const Bytes& decoded) {
    return SendRaw(Stuffed(decoded));
}

bool PtyLine::ReadSome(Clock::time_point deadline) {
    // Less than one millisecond left truncates to 0 and counts as the deadline having passed.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
        return false;
    }
    pollfd readable{fd_, POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
        return false;
    }
    uint8_t chunk[4096];
    ssize_t got = read(fd_, chunk, sizeof chunk);
    // A read of 0 or an error, such as the other side having closed, ends the wait with false.
    if (got <= 0) {
        return false;
    }
    pending_.insert(pending_.end(), chunk, chunk + got);
    return true;
}

bool PtyLine::ReceiveRawFrame(Bytes* raw, std::chrono::milliseconds timeout, Bytes* junk) {
    Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        // Pending bytes are searched before any read, so frames already buffered by an earlier
        // call come out without waiting.
        auto open = std::find(pending_.begin(), pending_.end(), FLAG_BYTE);
        // A flag right after the opening one closes nothing: it opens instead.
        while (open != pending_.end() && open + 1 != pending_.end() && open[1] == FLAG_BYTE) {
            ++open;
        }
        if (open != pending_.end()) {
            // Example: with pending "7e 7e 01 7e", the opening flag moves to index 1, the close is
            // at 3, junk gets "7e", raw is "7e 01 7e", and any bytes after it stay pending.
            auto close = std::find(open + 1, pending_.end(), FLAG_BYTE);
            if (close != pending_.end()) {
                if (junk != nullptr) {
                    junk->insert(junk->end(), pending_.begin(), open);
                }
                raw->assign(open, close + 1);
                pending_.erase(pending_.begin(), close + 1);
                return true;
            }
        }
        if (!ReadSome(deadline)) {
            return false;
        }
    }
}

bool PtyLine::ReceiveFrame(Bytes* decoded, std::chrono::milliseconds timeout, Bytes* junk) {
    Bytes raw;
    if (!ReceiveRawFrame(&raw, timeout, junk)) {
        return false;
    }
    *decoded = Unstuffed(raw);
    return true;
}

bool PtyLine::QuietFor(std::chrono::milliseconds period) {
    size_t before = pending_.size();
    Clock::time_point deadline = Clock::now() + period;
    // Reading continues to the end of the period even after bytes arrive; the answer is only
    // whether `pending_` grew.
    while (Clock::now() < deadline) {
        ReadSome(deadline);
    }
    return pending_.size() == before;
}

}  // namespace testsupport
