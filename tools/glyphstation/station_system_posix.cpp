// The station's operating system on POSIX: the terminal, SIGINT and SIGTERM,
// iconv for the tools' Shift_JIS, COM<n> devices as the tools map them, and
// records appended with O_APPEND and made durable with fsync.
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <limits.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "posix_write_all.h"
#include "station_system.h"

namespace {
volatile sig_atomic_t Interrupted = 0;

void OnInterrupt(int) {
    Interrupted = 1;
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
            if (Interrupted) {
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

void CatchInterrupt() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait in poll() or read() ends at once.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

bool InterruptRequested() {
    return Interrupted != 0;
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

std::string PortDevice(int portNumber) {
    std::string name = "COM" + std::to_string(portNumber);
    const char* mapped = std::getenv(name.c_str());
    if (mapped != nullptr && mapped[0] != '\0') {
        return mapped;
    }
    return "/dev/ttyS" + std::to_string(portNumber - 1);
}

std::string ToolPath(const std::string& directory, const std::string& tool) {
    return directory + "/" + tool;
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

bool AppendWhole(const std::string& path, const std::string& bytes, std::string* error) {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = WriteAll(fd, bytes.data(), bytes.size());
    if (!ok) {
        *error = path + ": " + std::strerror(errno);
    } else if (fsync(fd) != 0) {
        ok = false;
        *error = path + ": " + std::strerror(errno);
    }
    close(fd);
    return ok;
}
