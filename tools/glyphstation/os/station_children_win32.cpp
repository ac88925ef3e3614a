// Children on Windows: CreateProcess with both outputs on anonymous pipes and
// standard input on NUL. Anonymous pipes cannot be waited on together, so a
// small thread per pipe blocks in ReadFile and hands what it read over under
// a lock, signalling one event that the station's wait sleeps on: the station
// wakes when output comes, never to look.
// Each child runs in a job object of its own: a stop ends everything the tool
// started, and the system ends the job when the station's last handle to it
// closes, so no tool outlives a station that was killed outright. The child
// is in its job from its creation on where the system allows it.
#include <windows.h>

#include <vector>

#include "station_children_shared.h"

// One output pipe and the thread that reads it. The thread owns `pipe` until
// it ends; `arrived` and `ended` are shared under `lock`.
struct PipeReader {
    HANDLE pipe = nullptr;
    HANDLE thread = nullptr;
    CRITICAL_SECTION lock;
    std::string arrived;
    bool ended = false;
};

struct ChildProcess {
    HANDLE process = nullptr;
    HANDLE job = nullptr;
    PipeReader* readers[2] = {nullptr, nullptr};  // stdout, stderr
    bool open[2] = {true, true};                  // the pipe has not reached its end
    GatheredOutput output;
    bool stopped = false;
    ULONGLONG stoppedAt = 0;
};

namespace {
void CloseOne(HANDLE* handle) {
    if (*handle != nullptr) {
        CloseHandle(*handle);
        *handle = nullptr;
    }
}

// Signalled whenever any reader has something new: output or an end.
HANDLE OutputEvent() {
    static HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    return event;
}

DWORD WINAPI ReadPipe(void* argument) {
    auto* reader = static_cast<PipeReader*>(argument);
    char buffer[8192];
    for (;;) {
        DWORD got = 0;
        bool more = ReadFile(reader->pipe, buffer, sizeof buffer, &got, nullptr) && got > 0;
        EnterCriticalSection(&reader->lock);
        if (more) {
            reader->arrived.append(buffer, got);
        } else {
            reader->ended = true;
        }
        LeaveCriticalSection(&reader->lock);
        SetEvent(OutputEvent());
        if (!more) {
            return 0;
        }
    }
}

PipeReader* StartReader(HANDLE pipe) {
    auto* reader = new PipeReader;
    reader->pipe = pipe;
    InitializeCriticalSection(&reader->lock);
    reader->thread = CreateThread(nullptr, 64 * 1024, ReadPipe, reader, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (reader->thread == nullptr) {
        reader->ended = true;  // nothing will be read: taken as ended
    }
    return reader;
}

// Moves what the reader has into *gathered; false once the pipe has ended
// and all of it was taken.
bool TakeFromReader(PipeReader* reader, std::string* gathered) {
    EnterCriticalSection(&reader->lock);
    gathered->append(reader->arrived);
    reader->arrived.clear();
    bool ended = reader->ended;
    LeaveCriticalSection(&reader->lock);
    return !ended;
}

// Readers released while their thread was still inside ReadFile: finished
// in a later turn, never waited for.
std::vector<PipeReader*> Unfinished;

// Ends the reader: a pipe still held open by a process that escaped the job
// would keep ReadFile waiting, so the wait is cancelled first. False when
// the thread has not ended yet (the reader is then left as it is).
bool FinishReader(PipeReader* reader) {
    if (reader->thread != nullptr) {
        CancelSynchronousIo(reader->thread);
        if (WaitForSingleObject(reader->thread, 0) != WAIT_OBJECT_0) {
            return false;
        }
        CloseHandle(reader->thread);
    }
    CloseHandle(reader->pipe);
    DeleteCriticalSection(&reader->lock);
    delete reader;
    return true;
}

void StopReader(PipeReader* reader) {
    if (reader != nullptr && !FinishReader(reader)) {
        Unfinished.push_back(reader);
    }
}

void FinishReleased() {
    for (size_t i = 0; i < Unfinished.size();) {
        if (FinishReader(Unfinished[i])) {
            Unfinished.erase(Unfinished.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

// A job whose processes all end when its last handle closes: ours, held
// until the child is released, or closed by the system with the station.
HANDLE KillOnCloseJob() {
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (job == nullptr) {
        return nullptr;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

// CreateProcess, suspended in a group of its own, with the new process put
// into `job` as it is made: a station killed between the creation and an
// assignment after it would leave a tool that nobody resumes or ends. False
// where the system cannot (before Windows 10).
bool CreateInJob(const char* program, char* commandLine, char* environment, const STARTUPINFOA& startup, HANDLE job,
                 PROCESS_INFORMATION* info) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (size == 0 || !InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
        return false;
    }
    bool started = false;
    if (UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &job, sizeof job, nullptr, nullptr)) {
        STARTUPINFOEXA extended{};
        extended.StartupInfo = startup;
        extended.StartupInfo.cb = sizeof extended;
        extended.lpAttributeList = attributes;
        started = CreateProcessA(program, commandLine, nullptr, nullptr, TRUE,
                                 CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT,
                                 environment, nullptr, &extended.StartupInfo, info) != 0;
    }
    DeleteProcThreadAttributeList(attributes);
    return started;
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

// Our environment with the entries of `extra`, as the NUL-separated block
// CreateProcess takes.
std::string EnvironmentBlock(const std::vector<std::string>& extra) {
    std::vector<std::string> ours;
    char* strings = GetEnvironmentStringsA();
    for (const char* entry = strings; entry != nullptr && *entry != '\0'; entry += strlen(entry) + 1) {
        ours.push_back(entry);
    }
    if (strings != nullptr) {
        FreeEnvironmentStringsA(strings);
    }
    std::string block;
    for (const std::string& entry : MergedEnvironment(ours, extra, true)) {
        block += entry;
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
    HANDLE nul =
        CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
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
    std::string environment = EnvironmentBlock(launch.environment);
    PROCESS_INFORMATION info{};
    HANDLE job = KillOnCloseJob();
    // A group of its own: Ctrl+C in the console reaches the station, which
    // then ends every tool itself. Suspended until it is in its job, so that
    // nothing it starts escapes the job.
    bool inJob =
        job != nullptr && CreateInJob(launch.program.c_str(), &commandLine[0], &environment[0], startup, job, &info);
    BOOL started =
        inJob || CreateProcessA(launch.program.c_str(), &commandLine[0], nullptr, nullptr, TRUE,
                                CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED, &environment[0], nullptr, &startup, &info);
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
        CloseOne(&job);
        return nullptr;
    }
    if (job != nullptr && !inJob && !AssignProcessToJobObject(job, info.hProcess)) {
        CloseOne(&job);  // the station's own job may forbid it: the process alone then
    }
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    auto* child = new ChildProcess;
    child->process = info.hProcess;
    child->job = job;
    child->readers[0] = StartReader(reads[0]);
    child->readers[1] = StartReader(reads[1]);
    return child;
}

GatheredOutput* OutputOf(ChildProcess* child) {
    return &child->output;
}

void WaitForChildren(ChildProcess* const* children, int count, int timeoutMs) {
    FinishReleased();
    // The event may have been set by output taken on the last turn already;
    // one turn too many costs nothing.
    WaitForSingleObject(OutputEvent(), static_cast<DWORD>(timeoutMs));
    for (int i = 0; i < count; ++i) {
        for (int which = 0; which < 2; ++which) {
            ChildProcess* child = children[i];
            if (child->open[which]) {
                child->open[which] = TakeFromReader(child->readers[which], &child->output.streams[which]);
            }
        }
    }
}

bool ChildEnded(ChildProcess* child, int* status) {
    if (child->stopped && GetTickCount64() - child->stoppedAt >= static_cast<ULONGLONG>(STOP_GRACE_MS)) {
        child->open[0] = child->open[1] = false;
        child->output = GatheredOutput();
        *status = 137;
        return true;
    }
    if (child->open[0] || child->open[1] || !child->output.Empty()) {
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
        child->stoppedAt = GetTickCount64();
        if (child->job == nullptr || !TerminateJobObject(child->job, 137)) {
            TerminateProcess(child->process, 137);
        }
    }
}

void ReleaseChild(ChildProcess* child) {
    if (child == nullptr) {
        return;
    }
    // No wait here: closing the job ends whatever is left of it, and a
    // reader still inside the system is finished in a later turn.
    if (WaitForSingleObject(child->process, 0) != WAIT_OBJECT_0) {
        StopChild(child);
    }
    StopReader(child->readers[0]);
    StopReader(child->readers[1]);
    CloseOne(&child->job);
    CloseHandle(child->process);
    delete child;
}
