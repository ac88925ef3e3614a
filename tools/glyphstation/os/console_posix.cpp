// The console on POSIX: the terminal's size and modes, keys as they are
// pressed, and iconv for the tools' Shift_JIS.
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "console.h"
#include "posix_write_all.h"
#include "station_signals.h"

namespace {
// The terminal's settings before the station hid the typing, restored when
// it shows it again and at exit.
termios SavedTerminal{};
bool TypingHidden = false;

void ShowTypingAtExit() {
    HideTyping(false);
}
}  // namespace

bool StartConsole() {
    std::setlocale(LC_CTYPE, "");
    const char* term = std::getenv("TERM");
    return isatty(STDOUT_FILENO) && term != nullptr && std::strcmp(term, "dumb") != 0;
}

int ConsoleColumns() {
    winsize size{};
    return ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

int ConsoleLines() {
    winsize size{};
    return ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 ? size.ws_row : 24;
}

bool ConsoleIsUtf8() {
    return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

void ConsoleWrite(const std::string& text) {
    WriteAll(STDOUT_FILENO, text.data(), text.size());
}

bool ReadConsoleLine(std::string* line) {
    line->clear();
    char c;
    for (;;) {
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) {
            if (InterruptRequested()) {
                return false;
            }
            continue;
        }
        if (n <= 0) {
            return !line->empty();
        }
        if (c == '\n') {
            return true;
        }
        line->push_back(c);
    }
}

void HideTyping(bool hide) {
    if (hide == TypingHidden || !isatty(STDIN_FILENO)) {
        return;
    }
    if (hide) {
        if (tcgetattr(STDIN_FILENO, &SavedTerminal) != 0) {
            return;
        }
        static bool registered = false;
        if (!registered) {
            registered = true;
            std::atexit(ShowTypingAtExit);
        }
        termios quiet = SavedTerminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        TypingHidden = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
    } else {
        tcsetattr(STDIN_FILENO, TCSANOW, &SavedTerminal);
        TypingHidden = false;
    }
}

// The key mode as the station set it, put back whenever it was changed.
termios KeyMode{};
bool KeysOn = false;

bool StartKeyInput(std::string* whyNot) {
    HideTyping(true);
    if (TypingHidden && tcgetattr(STDIN_FILENO, &KeyMode) == 0) {
        KeyMode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        KeyMode.c_cc[VMIN] = 0;  // a read returns at once, with a key or without
        KeyMode.c_cc[VTIME] = 0;
        KeysOn = tcsetattr(STDIN_FILENO, TCSANOW, &KeyMode) == 0;
    }
    if (!KeysOn) {
        *whyNot = "keys start slots only on a terminal";
    }
    return KeysOn;
}

int ReadKey() {
    // Only the terminal's foreground may read it or change its mode: a
    // station sent to the background would be stopped by either.
    if (!KeysOn || tcgetpgrp(STDIN_FILENO) != getpgrp()) {
        return -1;
    }
    termios now{};
    if (tcgetattr(STDIN_FILENO, &now) == 0 &&
        ((now.c_lflag & (ICANON | ECHO)) != 0 || now.c_cc[VMIN] != 0 || now.c_cc[VTIME] != 0)) {
        tcsetattr(STDIN_FILENO, TCSANOW, &KeyMode);
    }
    pollfd in{STDIN_FILENO, POLLIN, 0};
    unsigned char key = 0;
    if (poll(&in, 1, 0) != 1 || (in.revents & POLLIN) == 0 || read(STDIN_FILENO, &key, 1) != 1) {
        return -1;
    }
    return key;
}

void DiscardTypedAhead() {
    if (isatty(STDIN_FILENO)) {
        tcflush(STDIN_FILENO, TCIFLUSH);
    }
}

std::string ShiftJisToUtf8(const std::string& sjis) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return sjis;
    }
    std::string result;
    char buffer[1024];
    char* in = const_cast<char*>(sjis.data());
    size_t inLeft = sjis.size();
    while (inLeft > 0) {
        char* out = buffer;
        size_t outLeft = sizeof buffer;
        size_t r = iconv(cd, &in, &inLeft, &out, &outLeft);
        result.append(buffer, static_cast<size_t>(out - buffer));
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            result.push_back('?');
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    return result;
}
