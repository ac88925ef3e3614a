// Children on Windows: CreateProcess with both outputs on anonymous pipes and
// standard input on NUL. Anonymous pipes cannot be waited on together, so the
// wait looks at each with PeekNamedPipe and sleeps briefly between looks.
#include <windows.h>

#include "station_children.h"

struct ChildProcess {
    HANDLE process = nullptr;
    HANDLE pipes[2] = {nullptr, nullptr};  // stdout, stderr: our read ends
    std::string gathered[2];
    bool stopped = false;
};

namespace {
// Each look is a call into the system for every pipe, so looks are spaced;
// a step's end is seen at most this much later.
constexpr DWORD LOOK_INTERVAL_MS = 25;

void CloseOne(HANDLE* handle) {
    if (*handle != nullptr) {
        CloseHandle(*handle);
        *handle = nullptr;
    }
}

// Reads what is there now; closes the pipe at its end. True when it read.
bool Drain(ChildProcess* child, int which) {
    bool read = false;
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(child->pipes[which], nullptr, 0, nullptr, &available, nullptr)) {
            CloseOne(&child->pipes[which]);  // broken: the child has closed it
            return true;
        }
        if (available == 0) {
            return read;
        }
        char buffer[8192];
        DWORD got = 0;
        DWORD want = available < sizeof buffer ? available : sizeof buffer;
        if (!ReadFile(child->pipes[which], buffer, want, &got, nullptr) || got == 0) {
            CloseOne(&child->pipes[which]);
            return true;
        }
        child->gathered[which].append(buffer, got);
        read = true;
    }
}

// An argument quoted as the C runtime's command-line parser reads it back.
std::string Quote(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) {
        return argument;
    }
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
        } else if (c == '"') {
            quoted.append(backslashes + 1, '\\');  // those seen, doubled, and one for the quote
            backslashes = 0;
        } else {
            backslashes = 0;
        }
        quoted += c;
    }
    quoted.append(backslashes, '\\');
    return quoted + "\"";
}

// Our environment with each NAME=value of `extra` replacing its name, as the
// NUL-separated block CreateProcess takes.
std::string EnvironmentBlock(const std::vector<std::string>& extra) {
    std::string block;
    char* strings = GetEnvironmentStringsA();
    for (const char* entry = strings; entry != nullptr && *entry != '\0'; entry += strlen(entry) + 1) {
        std::string text = entry;
        bool replaced = false;
        for (const std::string& x : extra) {
            size_t eq = x.find('=');
            if (_strnicmp(text.c_str(), x.c_str(), eq + 1) == 0) {
                replaced = true;
            }
        }
        if (!replaced) {
            block += text;
            block.push_back('\0');
        }
    }
    if (strings != nullptr) {
        FreeEnvironmentStringsA(strings);
    }
    for (const std::string& x : extra) {
        block += x;
        block.push_back('\0');
    }
    block.push_back('\0');
    return block;
}
}  // namespace

ChildProcess* StartChild(const ChildLaunch& launch, std::string* error) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE reads[2] = {nullptr, nullptr};
    HANDLE writes[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
        if (!CreatePipe(&reads[i], &writes[i], &inherit, 0)) {
            *error = "CreatePipe failed";
            for (int j = 0; j < i; ++j) {
                CloseHandle(reads[j]);
                CloseHandle(writes[j]);
            }
            return nullptr;
        }
        // Only the child's ends are inherited.
        SetHandleInformation(reads[i], HANDLE_FLAG_INHERIT, 0);
    }
    HANDLE nul = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                             nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = writes[0];
    startup.hStdError = writes[1];
    std::string commandLine = Quote(launch.program);
    for (const std::string& a : launch.arguments) {
        commandLine += " " + Quote(a);
    }
    // Tools for many boards at once wait in the driver for input instead of
    // each spinning on a processor.
    std::vector<std::string> settings = launch.environment;
    settings.push_back("GLYPH_RECEIVE=wait");
    std::string environment = EnvironmentBlock(settings);
    PROCESS_INFORMATION info{};
    // A group of its own: Ctrl+C in the console reaches the station, which
    // then ends every tool itself.
    BOOL started = CreateProcessA(launch.program.c_str(), &commandLine[0], nullptr, nullptr, TRUE,
                                  CREATE_NEW_PROCESS_GROUP, &environment[0], nullptr, &startup, &info);
    DWORD lastError = GetLastError();
    CloseHandle(writes[0]);
    CloseHandle(writes[1]);
    if (nul != INVALID_HANDLE_VALUE) {
        CloseHandle(nul);
    }
    if (!started) {
        *error = "cannot run " + launch.program + " (error " + std::to_string(lastError) + ")";
        CloseHandle(reads[0]);
        CloseHandle(reads[1]);
        return nullptr;
    }
    CloseHandle(info.hThread);
    auto* child = new ChildProcess;
    child->process = info.hProcess;
    child->pipes[0] = reads[0];
    child->pipes[1] = reads[1];
    return child;
}

void WaitForChildren(ChildProcess* const* children, int count, int timeoutMs) {
    ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
    for (;;) {
        bool any = false;
        for (int i = 0; i < count; ++i) {
            for (int which = 0; which < 2; ++which) {
                if (children[i]->pipes[which] != nullptr && Drain(children[i], which)) {
                    any = true;
                }
            }
        }
        if (any || GetTickCount64() >= deadline) {
            return;
        }
        Sleep(LOOK_INTERVAL_MS);
    }
}

void TakeChildOutput(ChildProcess* child, std::string* out, std::string* err) {
    out->swap(child->gathered[0]);
    err->swap(child->gathered[1]);
    child->gathered[0].clear();
    child->gathered[1].clear();
}

bool ChildEnded(ChildProcess* child, int* status) {
    if (child->pipes[0] != nullptr || child->pipes[1] != nullptr || !child->gathered[0].empty() ||
        !child->gathered[1].empty()) {
        return false;
    }
    if (WaitForSingleObject(child->process, 0) != WAIT_OBJECT_0) {
        return false;
    }
    DWORD code = 1;
    GetExitCodeProcess(child->process, &code);
    *status = static_cast<int>(code);
    return true;
}

void StopChild(ChildProcess* child) {
    if (!child->stopped) {
        child->stopped = true;
        TerminateProcess(child->process, 137);
    }
}

void ReleaseChild(ChildProcess* child) {
    if (child == nullptr) {
        return;
    }
    if (WaitForSingleObject(child->process, 0) != WAIT_OBJECT_0) {
        StopChild(child);
        WaitForSingleObject(child->process, INFINITE);
    }
    CloseOne(&child->pipes[0]);
    CloseOne(&child->pipes[1]);
    CloseHandle(child->process);
    delete child;
}
