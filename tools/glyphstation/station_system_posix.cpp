// The station's operating system on POSIX: the terminal, iconv for the tools' Shift_JIS, COM<n> devices as the tools
// map them, and records appended with O_APPEND and made durable with fsync.
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <limits.h>
#include <poll.h>
#include <vector>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "posix_write_all.h"
#include "station_system.h"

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

std::string ToolPath(const std::string& directory, const std::string& tool) {
    return directory + "/" + tool;
}

bool ToolRunnable(const std::string& path, std::string* reason) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        *reason = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        *reason = "a directory, not a program";
        return false;
    }
    if (access(path.c_str(), X_OK) != 0) {
        *reason = errno == EACCES ? "not executable (no run permission)" : std::strerror(errno);
        return false;
    }
    // A program of this system is an ELF file or a script; a Windows .exe
    // copied in place of a tool is neither.
    char head[4] = {};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    size_t got = file != nullptr ? std::fread(head, 1, sizeof head, file) : 0;
    if (file != nullptr) {
        std::fclose(file);
    }
    bool elf = got == 4 && std::memcmp(head,
                                       "\x7f"
                                       "ELF",
                                       4) == 0;
    bool script = got >= 2 && head[0] == '#' && head[1] == '!';
    if (!elf && !script) {
        *reason = got >= 2 && head[0] == 'M' && head[1] == 'Z' ? "a Windows program, not one for this system"
                                                               : "not a program for this system";
        return false;
    }
    return true;
}

std::string CanonicalDevice(const std::string& device) {
    char resolved[PATH_MAX];
    if (realpath(device.c_str(), resolved) != nullptr) {
        return resolved;
    }
    // Not there (yet): the same spelling rules, by the letters alone.
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= device.size()) {
        size_t slash = device.find('/', start);
        std::string part = device.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    std::string result;
    for (const std::string& part : parts) {
        result += "/" + part;
    }
    return device.empty() || device[0] != '/' ? device : result.empty() ? "/" : result;
}

std::string ExecutableDirectory(const char* argv0) {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string self = n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string(argv0);
    size_t slash = self.rfind('/');
    return slash == std::string::npos ? "." : self.substr(0, slash);
}

std::string HostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        return "unknown";
    }
    return name;
}

namespace {
FileMark MarkOfStat(const struct stat& info) {
    FileMark mark;
    mark.present = true;
    mark.volume = static_cast<unsigned long long>(info.st_dev);
    mark.file = static_cast<unsigned long long>(info.st_ino);
    mark.size = S_ISREG(info.st_mode) ? static_cast<unsigned long long>(info.st_size) : 0;
    return mark;
}
}  // namespace

FileMark MarkOfFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? MarkOfStat(info) : FileMark();
}

bool AppendWhole(const std::string& path, const std::string& bytes, FileMark* after, std::string* error) {
    // Read access too, to see how the file ends; a file that may only be
    // written takes the bytes without that look.
    int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    bool readable = fd >= 0;
    if (fd < 0 && errno == EACCES) {
        fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    }
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat before {};
    bool regular = fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
    // A last line without its end (a power cut in a write, an editor) would
    // swallow the start of these bytes: it gets its end first, in the same write.
    std::string whole;
    char last = '\n';
    if (regular && readable && before.st_size > 0 && pread(fd, &last, 1, before.st_size - 1) == 1 && last != '\n') {
        whole = "\n";
    }
    whole += bytes;
    bool ok = WriteAll(fd, whole.data(), whole.size());
    if (!ok) {
        *error = path + ": " + std::strerror(errno);
        // The part that went in would glue the next record to this one.
        if (regular && ftruncate(fd, before.st_size) != 0) {
            *error += " (and the part written could not be cut off)";
        }
    } else if (regular && fsync(fd) != 0) {
        // Only a file on a disk can be made durable; a device such as
        // /dev/null has nothing to flush.
        ok = false;
        *error = path + ": " + std::strerror(errno);
        if (ftruncate(fd, before.st_size) != 0) {
            *error += " (and the part written could not be cut off)";
        }
    }
    struct stat now {};
    if (ok && fstat(fd, &now) == 0) {
        *after = MarkOfStat(now);
    }
    close(fd);
    return ok;
}

bool ReplaceFileWhole(const std::string& path, const std::string& bytes, std::string* error) {
    std::string temporary = path + ".tmp";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = temporary + ": " + std::strerror(errno);
        return false;
    }
    bool ok = WriteAll(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
    int saved = errno;
    close(fd);
    if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
        *error = path + ": " + std::strerror(ok ? errno : saved);
        unlink(temporary.c_str());
        return false;
    }
    // The new name is durable once its folder is.
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}
