// The station's operating system on Windows: the console in virtual-terminal
// mode with UTF-8 output, Ctrl+C through a console control handler, code page
// 932 for the tools' texts, COM<n> ports, and records appended with
// FILE_APPEND_DATA and flushed to the disk.
#include <windows.h>

#include <cstdio>

#include "station_system.h"

namespace {
volatile LONG Interrupted = 0;
bool Utf8Console = true;

BOOL WINAPI OnControl(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        InterlockedExchange(&Interrupted, 1);
        return TRUE;
    }
    return FALSE;
}

std::string ConvertCodePage(const std::string& text, UINT from, UINT to) {
    if (text.empty()) {
        return text;
    }
    int wide = MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (wide <= 0) {
        return text;
    }
    std::wstring utf16(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()), &utf16[0], wide);
    int narrow = WideCharToMultiByte(to, 0, utf16.data(), wide, nullptr, 0, nullptr, nullptr);
    if (narrow <= 0) {
        return text;
    }
    std::string result(static_cast<size_t>(narrow), '\0');
    WideCharToMultiByte(to, 0, utf16.data(), wide, &result[0], narrow, nullptr, nullptr);
    return result;
}
}  // namespace

bool StartConsole() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(out, &mode)) {
        return false;  // a pipe or a file: plain lines
    }
    // UTF-8 output where the console takes it; otherwise the console's own
    // code page gets the tools' texts as they are.
    Utf8Console = SetConsoleOutputCP(CP_UTF8) != 0;
    return SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int ConsoleColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
        return 80;
    }
    int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? columns : 80;
}

int ConsoleLines() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
        return 24;
    }
    int lines = info.srWindow.Bottom - info.srWindow.Top + 1;
    return lines > 0 ? lines : 24;
}

bool ConsoleIsUtf8() {
    return Utf8Console;
}

void ConsoleWrite(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

bool ReadConsoleLine(std::string* line) {
    line->clear();
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n') {
        if (c != '\r') {
            line->push_back(static_cast<char>(c));
        }
    }
    return c == '\n' || !line->empty();
}

void CatchInterrupt() {
    SetConsoleCtrlHandler(OnControl, TRUE);
}

bool InterruptRequested() {
    return InterlockedCompareExchange(&Interrupted, 0, 0) != 0;
}

std::string ShiftJisToUtf8(const std::string& sjis) {
    return ConvertCodePage(sjis, 932, CP_UTF8);
}

std::string PortDevice(int portNumber) {
    return "COM" + std::to_string(portNumber);
}

std::string ToolPath(const std::string& directory, const std::string& tool) {
    return directory + "\\" + tool + ".exe";
}

std::string ExecutableDirectory(const char* argv0) {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string self = length > 0 && length < MAX_PATH ? std::string(path, length) : std::string(argv0);
    size_t slash = self.find_last_of("\\/");
    return slash == std::string::npos ? "." : self.substr(0, slash);
}

std::string HostName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = sizeof name;
    return GetComputerNameA(name, &size) ? std::string(name, size) : std::string("unknown");
}

bool AppendWhole(const std::string& path, const std::string& bytes, std::string* error) {
    HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = path + ": cannot open (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    DWORD written = 0;
    bool ok = bytes.empty() ||
              (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
               written == bytes.size() && FlushFileBuffers(file));
    if (!ok) {
        *error = path + ": cannot write (error " + std::to_string(GetLastError()) + ")";
    }
    CloseHandle(file);
    return ok;
}
