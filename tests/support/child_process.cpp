// Starting, watching and ending a child process for the tests.
#include "child_process.h"
#include "file_text.h"
#include "temp_folder.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
// The pause between looks in WaitForExit and WaitForOutput.
constexpr std::chrono::milliseconds POLL_PERIOD(10);

// The pointers point into `texts` itself, so it must outlive their use and not be changed; the
// trailing null ends the list as execve requires.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}
}  // namespace

ChildProcess::ChildProcess() {
    // An empty folder name is kept and makes every later Start fail.
    dir_ = MakeTempFolder("test-child");
}

ChildProcess::~ChildProcess() {
    // The group is killed and reaped before the pipe is closed and the folder removed, so no child
    // still writes into it; remove_all's error code keeps the destructor from throwing.
    KillGroup();
    CloseInput();
    if (terminal_ >= 0) {
        close(terminal_);
    }
    if (!dir_.empty()) {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& cwd) {
    if (dir_.empty()) {
        error_ = "no temporary directory";
        return false;
    }
    int pipeEnds[2];
    // O_CLOEXEC keeps both pipe ends out of the launched program; dup2 onto 0 clears the flag for
    // standard input alone, so closing our write end gives the child end of input.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        error_ = "no pipe";
        return false;
    }
    // Everything the child needs is prepared before the fork.
    std::vector<std::string> args = argv;
    std::vector<std::string> vars = env;
    std::vector<char*> argPointers = Pointers(args);
    std::vector<char*> envPointers = Pointers(vars);
    std::string outPath = dir_ + "/stdout";
    std::string errPath = dir_ + "/stderr";
    status_ = STILL_RUNNING;

    pid_t pid = fork();
    if (pid == 0) {
        // The child leads a new process group, which KillGroup signals as a whole; any failure
        // before execve exits with 127, which WaitForExit reports as the status.
        setpgid(0, 0);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(pipeEnds[0], 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
            _exit(127);
        }
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
            _exit(127);
        }
        execve(argPointers[0], argPointers.data(), envPointers.data());
        _exit(127);
    }
    // The read end is the child's alone; it is closed here even when fork failed.
    close(pipeEnds[0]);
    if (pid < 0) {
        close(pipeEnds[1]);
        error_ = "fork failed";
        return false;
    }
    setpgid(pid, pid);  // also here, so the group exists before we may kill it
    pid_ = pid;
    input_ = pipeEnds[1];
    return true;
}

bool ChildProcess::StartOnTerminal(const std::vector<std::string>& argv, const std::vector<std::string>& env, int rows,
                                   int columns) {
    std::vector<std::string> args = argv;
    std::vector<std::string> vars = env;
    std::vector<char*> argPointers = Pointers(args);
    std::vector<char*> envPointers = Pointers(vars);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    status_ = STILL_RUNNING;
    int master = -1;
    // forkpty gives the child a new session whose controlling terminal is
    // the pseudo-terminal, so the child leads its own process group too.
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        execve(argPointers[0], argPointers.data(), envPointers.data());
        _exit(127);
    }
    if (pid < 0) {
        error_ = "forkpty failed";
        return false;
    }
    // The master is kept from later children, and made non-blocking so DrainTerminal's read
    // returns EAGAIN when nothing waits instead of stopping the test.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    pid_ = pid;
    terminal_ = master;
    input_ = dup(master);  // typing goes to the terminal; closing it leaves the terminal open
    // Both of the child's outputs go to the terminal and gather here, not in the stdout and stderr
    // files.
    terminalOut_.clear();
    return true;
}

// Const so Stdout can drain; it reads until a read returns 0 or fails with other than EINTR,
// appending to terminalOut_.
void ChildProcess::DrainTerminal() const {
    if (terminal_ < 0) {
        return;
    }
    char buffer[4096];
    ssize_t n;
    // EAGAIN: nothing more now; EIO: the terminal's last user is gone.
    while ((n = read(terminal_, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) {
            terminalOut_.append(buffer, static_cast<size_t>(n));
        }
    }
}

bool ChildProcess::SendInput(const std::string& bytes) {
    // A partial write counts as failure; after CloseInput, input_ is -1 and nothing is sent.
    return input_ >= 0 && write(input_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

void ChildProcess::CloseInput() {
    if (input_ >= 0) {
        close(input_);
        input_ = -1;
    }
}

int ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
    Clock::time_point deadline = Clock::now() + timeout;
    // Polls waitpid with WNOHANG every POLL_PERIOD until the deadline; a timeout of 0 takes one
    // look. Once reaped, pid_ is -1, so later calls skip the loop and return the kept status_.
    while (pid_ > 0) {
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            // An exit gives its code, a signal 128 plus its number: SIGINT gives 130, SIGKILL 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (done < 0 && errno != EINTR) {
            pid_ = -1;  // nothing left to wait for
            status_ = 127;
            break;
        }
        // A terminal that nobody reads fills up and stops its writer.
        DrainTerminal();
        if (Clock::now() >= deadline) {
            return STILL_RUNNING;
        }
        std::this_thread::sleep_for(POLL_PERIOD);
    }
    DrainTerminal();
    return status_;
}

bool ChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
    Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        if (Stdout().find(text) != std::string::npos) {
            return true;
        }
        // When the child has ended or the time is up, one last look decides, as output may have
        // landed after the first.
        if (Clock::now() >= deadline || WaitForExit(std::chrono::milliseconds(0)) != STILL_RUNNING) {
            return Stdout().find(text) != std::string::npos;
        }
        std::this_thread::sleep_for(POLL_PERIOD);
    }
}

void ChildProcess::KillGroup() {
    if (pid_ > 0) {
        // The negative pid signals the whole group; the blocking waitpid then reaps the child so
        // it is not left a zombie.
        kill(-pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        status_ = 128 + SIGKILL;
    }
}

bool ChildProcess::Signal(int signalNumber) const {
    // Unlike KillGroup, this signals the child alone, not its group.
    return pid_ > 0 && kill(pid_, signalNumber) == 0;
}

std::string ChildProcess::Stdout() const {
    // On a terminal the output is whatever has been drained so far, with the child's standard
    // error mixed in.
    if (terminal_ >= 0) {
        DrainTerminal();
        return terminalOut_;
    }
    return testsupport::ReadWholeFile(dir_ + "/stdout");
}

std::string ChildProcess::Stderr() const {
    return testsupport::ReadWholeFile(dir_ + "/stderr");
}

int RunBounded(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               std::chrono::milliseconds timeout, std::string* output) {
    ChildProcess child;
    if (!child.Start(argv, env)) {
        return 127;
    }
    // Closed at once, so a child reading standard input sees its end rather than waiting.
    child.CloseInput();
    int status = child.WaitForExit(timeout);
    // On a timeout the child is killed and STILL_RUNNING is returned as the status.
    if (status == STILL_RUNNING) {
        child.KillGroup();
    }
    // Standard output first, then standard error, not interleaved in the order they were written.
    if (output != nullptr) {
        *output = child.Stdout() + child.Stderr();
    }
    return status;
}

std::vector<std::string> OurEnvironment(const std::vector<std::string>& leftOut) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool kept = true;
        for (const std::string& start : leftOut) {
            // Entries are dropped by prefix: "LC_" drops every LC_ variable, while "TERM=" with
            // its sign drops TERM but keeps TERMINFO.
            kept = kept && entry.compare(0, start.size(), start) != 0;
        }
        if (kept) {
            environment.push_back(entry);
        }
    }
    return environment;
}

std::string FindOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    // Without PATH, /usr/bin:/bin is searched.
    std::string directories = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        size_t end = directories.find(':', start);
        std::string directory = directories.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty entry means the current directory: PATH /a::/b tries /a, then ., then /b; an
        // empty result means no entry held an executable program.
        std::string candidate = (directory.empty() ? "." : directory) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (end == std::string::npos) {
            return std::string();
        }
        start = end + 1;
    }
}

}  // namespace testsupport
