// The guest: its pieces found, its initramfs made by make-initramfs, QEMU
// started with the console on its standard input and output and its monitor
// on a socket, and each command written to the console as one `run` line
// whose answer is read back between its markers.
#include "qemu_guest.h"

#include <glob.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "hex_text.h"
#include "tool_process.h"
#include "temp_folder.h"

namespace guesttest {

namespace {
using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::FindOnPath;
using testsupport::OurEnvironment;
using testsupport::STILL_RUNNING;

constexpr auto BOOT_BOUND = 240s;      // a slow machine without KVM, shared
constexpr auto ANSWER_SLACK = 60s;     // beyond a command's own bound in the guest
constexpr auto GUEST_LIFETIME = 900s;  // the tier's own bound (its ctest TIMEOUT)
constexpr auto MONITOR_BOUND = 10s;
const char MONITOR_PROMPT[] = "(qemu) ";

GuestState TheState;
std::unique_ptr<ChildProcess> Qemu;
int Monitor = -1;
size_t ConsoleRead = 0;  // console output already taken
int LastCommand = 0;

// The newest readable kernel image: Debian's, unpacked for the tests by
// scripts/fetch-guest-kernel, else one installed under /boot; else why there
// is none.
std::string FindKernel(std::string* reason) {
    std::vector<std::string> unreadable;
    for (const std::string& root : {std::string(GUEST_KERNEL_ROOT), std::string()}) {
        glob_t found{};
        std::vector<std::string> images;
        if (glob((root + "/boot/vmlinuz-*").c_str(), 0, nullptr, &found) == 0) {
            images.assign(found.gl_pathv, found.gl_pathv + found.gl_pathc);
        }
        globfree(&found);
        std::sort(images.rbegin(), images.rend());
        for (const std::string& image : images) {
            if (access(image.c_str(), R_OK) == 0) {
                return image;
            }
            unreadable.push_back(image);
        }
    }
    *reason = unreadable.empty() ? "no kernel image " GUEST_KERNEL_ROOT "/boot/vmlinuz-* or /boot/vmlinuz-* "
                                   "(scripts/fetch-guest-kernel)"
                                 : unreadable.front() + " is not readable by this user";
    return std::string();
}

// The kernel's own module folder: lib/modules/<release> beside the image's
// boot folder, the release being what follows "vmlinuz-" in its name.
std::string ModuleFolder(const std::string& kernel) {
    static const std::string IMAGE = "/boot/vmlinuz-";
    const size_t name = kernel.rfind(IMAGE);
    return kernel.substr(0, name) + "/lib/modules/" + kernel.substr(name + IMAGE.size());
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

// Reads the monitor until its prompt: what came before it, or false at the
// bound or when the monitor closed.
bool ReadToPrompt(std::string* text) {
    const auto deadline = std::chrono::steady_clock::now() + MONITOR_BOUND;
    text->clear();
    while (text->size() < std::strlen(MONITOR_PROMPT) ||
           text->compare(text->size() - std::strlen(MONITOR_PROMPT), std::string::npos, MONITOR_PROMPT) != 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{Monitor, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char buffer[4096];
        ssize_t got = read(Monitor, buffer, sizeof buffer);
        if (got <= 0) {
            return false;
        }
        text->append(buffer, static_cast<size_t>(got));
    }
    text->resize(text->size() - std::strlen(MONITOR_PROMPT));
    return true;
}

// Connects to the monitor's socket and reads its greeting.
std::string ConnectMonitor(const std::string& path) {
    Monitor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (Monitor < 0 || path.size() >= sizeof address.sun_path) {
        return "no socket for QEMU's monitor";
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (connect(Monitor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return "QEMU's monitor did not take a connection: " + std::string(std::strerror(errno));
    }
    std::string greeting;
    return ReadToPrompt(&greeting) ? std::string() : "QEMU's monitor did not greet: " + greeting;
}
}  // namespace

const GuestState& Guest() {
    return TheState;
}

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

void BootGuest(const GuestSetup& setup) {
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
    } else if (!setup.modules.empty() && !std::filesystem::is_directory(ModuleFolder(kernel))) {
        TheState.skipReason = "no module folder " + ModuleFolder(kernel) + " for " + kernel;
    }
    if (!TheState.skipReason.empty()) {
        return;
    }

    TheState.folder = testsupport::MakeTempFolder("glyph-guest");
    if (TheState.folder.empty()) {
        TheState.failure = "cannot make a folder for the guest";
        return;
    }
    const std::string initramfs = TheState.folder + "/initramfs.cpio";
    std::string programs = "glyphload2 glyphcheck1 glyphcheck2";
    for (const std::string& program : setup.programs) {
        programs += " " + program;
    }
    std::string modules;
    for (const std::string& module : setup.modules) {
        modules += (modules.empty() ? "" : " ") + module;
    }
    std::string made;
    int status = testsupport::RunBounded(
        {"/bin/sh", GUEST_MAKE_INITRAMFS, initramfs, ToolDirectory(), busybox, programs, ModuleFolder(kernel), modules},
        OurEnvironment(), 120s, &made);
    if (status != 0) {
        TheState.failure = "make-initramfs failed (status " + std::to_string(status) + "): " + made;
        return;
    }

    const std::string monitor = TheState.folder + "/monitor.sock";
    // QEMU runs in a process group of its own and under a time limit: should
    // this binary die without ending it, the guest must still not outlive
    // the tier. Plain emulation (TCG) everywhere: it boots this small guest
    // in seconds, and a KVM offered inside a virtual machine can hang the
    // guest's boot instead of failing.
    std::vector<std::string> argv = {
        FindOnPath("timeout"), "-s", "KILL", std::to_string(GUEST_LIFETIME.count()), qemu, "-accel", "tcg",
        "-nodefaults", "-no-user-config", "-display", "none", "-no-reboot", "-m", "256", "-kernel", kernel, "-initrd",
        initramfs,
        // Kernel times in its log, for how soon a tool saw a device go;
        // no check of the timer interrupt, which a busy host fails
        // ("IO-APIC + timer doesn't work") and the boot with it.
        "-append", "console=ttyS0 loglevel=1 printk.time=1 no_timer_check panic=-1 " + setup.kernelArguments,
        "-chardev", "stdio,id=console,signal=off", "-serial", "chardev:console", "-monitor",
        "unix:" + monitor + ",server=on,wait=off"};
    if (setup.devices) {
        for (const std::string& argument : setup.devices(TheState.folder)) {
            argv.push_back(argument);
        }
    }
    Qemu = std::make_unique<ChildProcess>();
    if (!Qemu->Start(argv, OurEnvironment(), TheState.folder)) {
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
            break;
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
    std::string trouble = ConnectMonitor(monitor);
    if (!trouble.empty()) {
        GuestBroken(trouble);
    }
}

void StopGuest() {
    if (Monitor >= 0) {
        close(Monitor);
        Monitor = -1;
    }
    Qemu.reset();  // kills it
    if (!TheState.folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(TheState.folder, ignored);
    }
}

GuestRun RunInGuest(const std::string& command, std::chrono::seconds bound) {
    GuestRun run;
    if (!TheState.failure.empty() || !Qemu) {
        run.trouble = "no guest: " + TheState.failure;
        return run;
    }
    if (command.find('\n') != std::string::npos) {
        run.trouble = "a guest command holds no line end";
        return run;
    }
    const std::string id = std::to_string(++LastCommand);
    Qemu->SendInput("run " + id + " " + std::to_string(bound.count()) + " " + ShellQuote(command) + "\n");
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

GuestRun StartInGuest(const std::string& name, const std::string& command, std::chrono::seconds bound) {
    return RunInGuest("start " + ShellQuote(name) + " " + std::to_string(bound.count()) + " " + ShellQuote(command),
                      10s);
}

GuestRun FinishInGuest(const std::string& name, std::chrono::seconds bound) {
    return RunInGuest("finish " + ShellQuote(name), bound);
}

bool AwaitOutputInGuest(const std::string& name, const std::string& text, std::chrono::seconds bound) {
    const std::string file = ShellQuote("/tmp/" + name);
    return RunInGuest("until grep -qF " + ShellQuote(text) + " " + file + ".out 2>/dev/null; do [ -e " + file +
                          ".status ] && exit 1; sleep 0.05; done",
                      bound)
               .status == 0;
}

std::string MonitorCommand(const std::string& command, std::string* error) {
    error->clear();
    if (Monitor < 0) {
        *error = "no monitor: " + TheState.failure;
        return std::string();
    }
    const std::string line = command + "\n";
    std::string answer;
    if (write(Monitor, line.data(), line.size()) != static_cast<ssize_t>(line.size()) || !ReadToPrompt(&answer)) {
        *error = "QEMU's monitor did not answer " + command;
        return std::string();
    }
    // The monitor echoes the command as it is typed, redrawn with escape
    // sequences, on one line; its answer follows that line.
    size_t echoEnd = answer.find('\n');
    answer.erase(0, echoEnd == std::string::npos ? answer.size() : echoEnd + 1);
    answer.erase(std::remove(answer.begin(), answer.end(), '\r'), answer.end());
    if (answer.find("Error") != std::string::npos) {
        *error = command + ": " + answer;
    }
    return answer;
}

}  // namespace guesttest
