// The guest: its pieces found, its initramfs made by make-initramfs, QEMU
// started with the console on its standard input and output, and each command
// written to the console as one `run` line whose answer is read back between
// its markers.
#include "uart_guest.h"

#include <glob.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include "hex_text.h"
#include "tool_process.h"

extern char** environ;

namespace uarttest {

namespace {
using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::FindOnPath;
using testsupport::STILL_RUNNING;

constexpr auto BOOT_BOUND = 240s;      // a slow machine without KVM, shared
constexpr auto ANSWER_SLACK = 60s;     // beyond a command's own bound in the guest
constexpr auto GUEST_LIFETIME = 900s;  // the tier's own bound (its ctest TIMEOUT)

GuestState TheState;
std::string Folder;
std::string LineSocket;  // where QEMU listens for ttyS1's other end
std::unique_ptr<ChildProcess> Qemu;
size_t ConsoleRead = 0;  // console output already taken
int LastCommand = 0;

std::vector<std::string> OurEnvironment() {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        environment.emplace_back(*e);
    }
    return environment;
}

// The newest readable kernel image under /boot; else why there is none.
std::string FindKernel(std::string* reason) {
    glob_t found{};
    std::vector<std::string> images;
    if (glob("/boot/vmlinuz-*", 0, nullptr, &found) == 0) {
        images.assign(found.gl_pathv, found.gl_pathv + found.gl_pathc);
    }
    globfree(&found);
    std::sort(images.rbegin(), images.rend());
    for (const std::string& image : images) {
        if (access(image.c_str(), R_OK) == 0) {
            return image;
        }
    }
    *reason = images.empty() ? "no kernel image /boot/vmlinuz-* (Debian package linux-image-amd64)"
                             : images.front() + " is not readable by this user";
    return std::string();
}

std::string ConsoleTail(size_t bytes = 1500) {
    std::string console = Qemu ? Qemu->Stdout() : std::string();
    return console.size() > bytes ? console.substr(console.size() - bytes) : console;
}

// Ends QEMU and keeps why; every later command fails with it.
void GuestBroken(const std::string& why) {
    TheState.failure =
        why + "; the console ends:\n" + ConsoleTail() + (Qemu ? "\nQEMU said: " + Qemu->Stderr() : std::string());
    if (Qemu) {
        Qemu->KillGroup();
    }
}

// Every line a hex dump, or false.
bool HexLines(const std::vector<std::string>& lines, std::vector<uint8_t>* bytes) {
    std::string text;
    for (const std::string& line : lines) {
        if (line.find_first_not_of("0123456789abcdef ") != std::string::npos) {
            return false;
        }
        text += line + "\n";
    }
    *bytes = ParseHex(text);
    return true;
}

// The answer between "@@begin ID" and "@@end ID", carriage returns gone.
bool ParseAnswer(const std::string& answer, GuestRun* run) {
    std::istringstream lines(answer);
    std::string line;
    std::vector<std::string> out;
    std::vector<std::string> err;
    std::vector<std::string>* into = nullptr;
    bool statusSeen = false;
    while (std::getline(lines, line)) {
        if (line.rfind("@@status ", 0) == 0) {
            run->status = std::atoi(line.c_str() + 9);
            statusSeen = true;
        } else if (line == "@@out") {
            into = &out;
        } else if (line == "@@err") {
            into = &err;
        } else if (into != nullptr) {
            into->push_back(line);
        }
    }
    std::vector<uint8_t> outBytes;
    std::vector<uint8_t> errBytes;
    if (!statusSeen || !HexLines(out, &outBytes) || !HexLines(err, &errBytes)) {
        return false;
    }
    run->out.assign(outBytes.begin(), outBytes.end());
    run->err.assign(errBytes.begin(), errBytes.end());
    return true;
}
}  // namespace

const GuestState& Guest() {
    return TheState;
}

bool UartRequired() {
    const char* required = std::getenv("GLYPH_REQUIRE_UART");
    return required != nullptr && *required != '\0';
}

std::string RequiredButAbsent(const std::string& reason) {
    return reason + " (GLYPH_REQUIRE_UART is set: these tests must run, not skip)";
}

void BootGuest() {
    std::string qemu = FindOnPath("qemu-system-x86_64");
    std::string socat = FindOnPath("socat");
    std::string cpio = FindOnPath("cpio");
    std::string busybox = FindOnPath("busybox");
    std::string kernelReason;
    std::string kernel = FindKernel(&kernelReason);
    if (qemu.empty()) {
        TheState.skipReason = "qemu-system-x86_64 is not on PATH (Debian package qemu-system-x86)";
    } else if (busybox.empty()) {
        TheState.skipReason = "busybox is not on PATH (Debian package busybox-static)";
    } else if (cpio.empty() || socat.empty()) {
        TheState.skipReason = "cpio or socat is not on PATH (Debian packages cpio and socat)";
    } else if (kernel.empty()) {
        TheState.skipReason = kernelReason;
    }
    if (!TheState.skipReason.empty()) {
        return;
    }

    char pattern[] = "/tmp/uart-guest-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        TheState.failure = "cannot make a folder for the guest";
        return;
    }
    Folder = pattern;
    const std::string initramfs = Folder + "/initramfs.cpio";
    std::string made;
    int status = testsupport::RunBounded({"/bin/sh", UART_MAKE_INITRAMFS, initramfs, ToolDirectory(), busybox},
                                         OurEnvironment(), 120s, &made);
    if (status != 0) {
        TheState.failure = "make-initramfs failed (status " + std::to_string(status) + "): " + made;
        return;
    }

    LineSocket = Folder + "/line.sock";
    // QEMU runs in a process group of its own: should this binary die
    // without ending it, the guest must still not outlive the tier.
    std::vector<std::string> argv = {
        FindOnPath("timeout"), "-s", "KILL", std::to_string(GUEST_LIFETIME.count()), qemu, "-nodefaults",
        "-no-user-config", "-display", "none", "-no-reboot", "-m", "256", "-kernel", kernel, "-initrd", initramfs,
        // The kernel registers four legacy ports; only ttyS0 and ttyS1 have
        // a UART behind them, and there is no ttyS4 or later.
        "-append", "console=ttyS0 loglevel=1 panic=-1 8250.nr_uarts=4", "-chardev", "stdio,id=console,signal=off",
        "-serial", "chardev:console", "-chardev", "socket,id=line,path=" + LineSocket + ",server=on,wait=off",
        "-serial", "chardev:line"};
    // Plain emulation (TCG) everywhere: it boots this small guest in
    // seconds, and a KVM offered inside a virtual machine can hang the
    // guest's boot instead of failing.
    argv.insert(argv.begin() + 5, {"-accel", "tcg"});
    Qemu = std::make_unique<ChildProcess>();
    if (!Qemu->Start(argv, OurEnvironment(), Folder)) {
        TheState.failure = "QEMU did not start: " + Qemu->Error();
        Qemu.reset();
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + BOOT_BOUND;
    for (;;) {
        std::string console = Qemu->Stdout();
        size_t ready = console.find("@@ready");
        if (ready != std::string::npos) {
            ConsoleRead = console.find('\n', ready);
            ConsoleRead = ConsoleRead == std::string::npos ? console.size() : ConsoleRead + 1;
            return;
        }
        int ended = Qemu->WaitForExit(0ms);
        if (ended != STILL_RUNNING) {
            GuestBroken("the guest did not boot: QEMU ended with status " + std::to_string(ended));
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            GuestBroken("the guest did not boot within " + std::to_string(BOOT_BOUND.count()) + " s");
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
}

void StopGuest() {
    Qemu.reset();  // kills it
    if (!Folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    }
}

GuestRun RunInGuest(const std::string& command, std::chrono::seconds bound) {
    GuestRun run;
    if (!TheState.failure.empty() || !Qemu) {
        run.trouble = "no guest: " + TheState.failure;
        return run;
    }
    if (command.find_first_of("'\n") != std::string::npos) {
        run.trouble = "a guest command holds no single quote and no line end";
        return run;
    }
    const std::string id = std::to_string(++LastCommand);
    Qemu->SendInput("run " + id + " " + std::to_string(bound.count()) + " '" + command + "'\n");
    const std::string begin = "@@begin " + id + "\n";
    const std::string end = "@@end " + id + "\n";
    const auto deadline = std::chrono::steady_clock::now() + bound + ANSWER_SLACK;
    for (;;) {
        std::string console = Qemu->Stdout();
        std::string fresh = console.substr(std::min(ConsoleRead, console.size()));
        fresh.erase(std::remove(fresh.begin(), fresh.end(), '\r'), fresh.end());
        size_t from = fresh.find(begin);
        size_t to = from == std::string::npos ? std::string::npos : fresh.find(end, from);
        if (to != std::string::npos) {
            ConsoleRead = console.size();
            if (!ParseAnswer(fresh.substr(from + begin.size(), to - from - begin.size()), &run)) {
                run.trouble = "the guest's answer did not read as one: " + fresh.substr(from, 2000);
            }
            return run;
        }
        if (Qemu->WaitForExit(0ms) != STILL_RUNNING) {
            GuestBroken("QEMU ended while the guest ran: " + command);
            run.trouble = TheState.failure;
            return run;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            GuestBroken("the guest stopped answering during: " + command);
            run.trouble = TheState.failure;
            return run;
        }
        std::this_thread::sleep_for(20ms);
    }
}

LineJoin::~LineJoin() {
    if (socat_) {
        socat_->KillGroup();
        // QEMU takes the dropped connection in its own time; the next join
        // must not reach it while it still holds this one.
        std::this_thread::sleep_for(300ms);
    }
}

bool LineJoin::Join(const std::string& boardPty) {
    if (LineSocket.empty()) {
        error_ = "no guest line to join";
        return false;
    }
    socat_ = std::make_unique<ChildProcess>();
    if (!socat_->Start({FindOnPath("socat"), "-d", "-d", "UNIX-CONNECT:" + LineSocket, "OPEN:" + boardPty + ",rawer"},
                       OurEnvironment())) {
        error_ = "socat did not start: " + socat_->Error();
        socat_.reset();
        return false;
    }
    socat_->CloseInput();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (socat_->Stderr().find("starting data transfer loop") == std::string::npos) {
        if (socat_->WaitForExit(0ms) != STILL_RUNNING || std::chrono::steady_clock::now() > deadline) {
            error_ = "socat did not join the line: " + socat_->Stderr();
            socat_.reset();
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    // Let QEMU take the connection before the guest puts bytes on its line.
    std::this_thread::sleep_for(200ms);
    return true;
}

}  // namespace uarttest
