// The board as a child process, started through the tests' one launcher,
// with its own temporary store.
#include "cpusim_process.h"
#include "temp_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace testsupport {

namespace fs = std::filesystem;

const char* DefaultCpusimPath() {
    return CPUSIM_EXECUTABLE;
}

// When no temporary folder can be made, the store is never created and Start refuses later, with
// Error() already set here.
CpusimProcess::CpusimProcess(std::string executable) : executable_(std::move(executable)) {
    tempDir_ = MakeTempFolder("cpusim-test");
    if (tempDir_.empty()) {
        error_ = "cannot create a temporary directory";
        return;
    }
    storeDir_ = tempDir_ + "/store";
    transcriptPath_ = tempDir_ + "/transcript.log";
    fs::create_directory(storeDir_);
}

// A running board is stopped before its directory is removed, so it never runs with its store
// gone; the error_code form keeps a failed removal from throwing out of the destructor.
CpusimProcess::~CpusimProcess() {
    if (pid_ > 0) {
        Stop(std::chrono::seconds(2));
    }
    if (!tempDir_.empty()) {
        std::error_code ignored;
        fs::remove_all(tempDir_, ignored);
    }
}

bool CpusimProcess::Start(const std::vector<std::string>& extraArgs, std::chrono::milliseconds timeout) {
    if (tempDir_.empty()) {
        return false;
    }
    if (pid_ > 0) {
        error_ = "already running";
        return false;
    }
    std::vector<std::string> args = {executable_, "--store", storeDir_, "--log", transcriptPath_};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    // Each start makes a new ChildProcess, which drops the one from any earlier run.
    child_ = std::make_unique<ChildProcess>();
    if (!child_->Start(args, OurEnvironment())) {
        error_ = child_->Error();
        child_.reset();
        return false;
    }
    // Closing standard input at once gives the board end of input on it rather than a pipe that
    // stays open.
    child_->CloseInput();
    pid_ = child_->Pid();
    // Resetting the result keeps an earlier run's exit status from being reported for this one.
    exitResult_ = CPUSIM_STILL_RUNNING;

    // The first line on its standard output names the device.
    bool named = child_->WaitForOutput("\n", timeout);
    std::string out = child_->Stdout();
    // Only the text up to the first newline is taken; when there is no newline, find gives npos
    // and substr keeps all of it. Output "/dev/pts/7\nready\n" gives "/dev/pts/7".
    std::string line = out.substr(0, out.find('\n'));
    if (!named || line.empty()) {
        error_ = "cpusim did not name its device; stderr: " + Stderr();
        // Stopping here kills a board that started but named no device, so a failed Start leaves
        // no child running.
        Stop(std::chrono::seconds(2));
        return false;
    }
    ptyPath_ = line;
    return true;
}

// The store directory exists from construction, so files can be put before Start; trunc replaces a
// file of the same name.
bool CpusimProcess::PutStoreFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream file(storeDir_ + "/" + name, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

// *bytes is replaced, not appended to; only a failure to open the file gives false.
bool CpusimProcess::ReadStoreFile(const std::string& name, std::vector<uint8_t>* bytes) const {
    std::ifstream file(storeDir_ + "/" + name, std::ios::binary);
    if (!file) {
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

// With the error_code overload, a missing store directory yields an empty list instead of
// throwing; sorting removes the dependence on the directory's own order.
std::vector<std::string> CpusimProcess::StoreEntries() const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(storeDir_, ignored)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Before any start this gives CPUSIM_NOT_STARTED, and after the end it gives the kept result. Only
// a final result clears pid_; STILL_RUNNING and CPUSIM_STILL_RUNNING are both -1.
int CpusimProcess::WaitForExit(std::chrono::milliseconds timeout) {
    if (!child_ || pid_ <= 0) {
        return exitResult_;
    }
    int result = child_->WaitForExit(timeout);
    if (result != STILL_RUNNING) {
        pid_ = -1;
        exitResult_ = result;
    }
    return result;
}

// SIGTERM goes to the board alone. Only when the wait times out is the whole group killed and
// reaped, and the result is recorded as 128 + SIGKILL, 137.
int CpusimProcess::Stop(std::chrono::milliseconds timeout) {
    if (!child_ || pid_ <= 0) {
        return exitResult_;
    }
    child_->Signal(SIGTERM);
    int result = WaitForExit(timeout);
    if (result == CPUSIM_STILL_RUNNING) {
        child_->KillGroup();
        pid_ = -1;
        exitResult_ = 128 + SIGKILL;
        result = exitResult_;
    }
    return result;
}

bool CpusimProcess::Signal(int signalNumber) const {
    return child_ && pid_ > 0 && child_->Signal(signalNumber);
}

// Empty before the first Start, since there is no child yet.
std::string CpusimProcess::Stderr() const {
    return child_ ? child_->Stderr() : std::string();
}

}  // namespace testsupport
