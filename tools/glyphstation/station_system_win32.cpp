// The station's operating system on Windows: the console in virtual-terminal
// mode with UTF-8 output, code page 932 for the tools' texts, COM<n> ports, and records
// appended with FILE_APPEND_DATA and flushed to the disk.
#include <windows.h>

#include <cstdio>

#include "station_system.h"

namespace {
bool Utf8Console = true;

// True when the console acts on escape sequences rather than printing them:
// a colour reset moves the cursor only where it is shown as text. Some
// consoles accept the virtual-terminal mode and still print the sequences.
bool ConsoleActsOnEscapes(HANDLE out) {
    CONSOLE_SCREEN_BUFFER_INFO before;
    if (!GetConsoleScreenBufferInfo(out, &before)) {
        return false;
    }
    const char probe[] = "\x1b[0m";
    DWORD written = 0;
    WriteConsoleA(out, probe, sizeof probe - 1, &written, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO after;
    if (!GetConsoleScreenBufferInfo(out, &after)) {
        return false;
    }
    bool acted =
        after.dwCursorPosition.X == before.dwCursorPosition.X && after.dwCursorPosition.Y == before.dwCursorPosition.Y;
    if (!acted) {
        // Take the shown text back off the screen.
        DWORD blanked = 0;
        FillConsoleOutputCharacterA(out, ' ', static_cast<DWORD>(sizeof probe - 1), before.dwCursorPosition, &blanked);
        SetConsoleCursorPosition(out, before.dwCursorPosition);
    }
    return acted;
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
    return SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 && ConsoleActsOnEscapes(out);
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

void HideTyping(bool hide) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(in, &mode)) {
        return;
    }
    // Line input needs echo on with it; both go off together.
    DWORD typing = ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT;
    SetConsoleMode(in, hide ? mode & ~typing : mode | typing);
}

namespace {
// True under Wine, whose console in a Unix terminal passes no key to a
// program (while it still answers as a console, with a window handle).
bool KeysLostUnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
}  // namespace

bool StartKeyInput(std::string* whyNot) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(in, &mode)) {
        *whyNot = "keys start slots only on a terminal";
        return false;
    }
    if (KeysLostUnderWine()) {
        *whyNot = "no key reaches the station under Wine in a Unix terminal, nor is a COM port made later seen";
        return false;
    }
    if (SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT)) == 0) {
        *whyNot = "keys start slots only on a terminal";
        return false;
    }
    return true;
}

int ReadKey() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD waiting = 0;
    while (GetNumberOfConsoleInputEvents(in, &waiting) && waiting > 0) {
        INPUT_RECORD record;
        DWORD got = 0;
        if (!ReadConsoleInputA(in, &record, 1, &got) || got == 0) {
            return -1;
        }
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
            record.Event.KeyEvent.uChar.AsciiChar != 0) {
            return static_cast<unsigned char>(record.Event.KeyEvent.uChar.AsciiChar);
        }
    }
    return -1;
}

void DiscardTypedAhead() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(in, &mode)) {
        FlushConsoleInputBuffer(in);
    }
}

std::string ShiftJisToUtf8(const std::string& sjis) {
    return ConvertCodePage(sjis, 932, CP_UTF8);
}

std::string ToolPath(const std::string& directory, const std::string& tool) {
    return directory + "\\" + tool + ".exe";
}

bool ToolRunnable(const std::string& path, std::string* reason) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        *reason = "not found (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        *reason = "a directory, not a program";
        return false;
    }
    DWORD kind = 0;
    if (!GetBinaryTypeA(path.c_str(), &kind) || (kind != SCS_32BIT_BINARY && kind != SCS_64BIT_BINARY)) {
        *reason = "not a Windows program";
        return false;
    }
    return true;
}

std::string CanonicalDevice(const std::string& device) {
    std::string name = device;
    if (name.rfind("\\\\.\\", 0) == 0) {
        name = name.substr(4);
    }
    CharUpperBuffA(&name[0], static_cast<DWORD>(name.size()));
    return name;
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

namespace {
bool MarkOfHandle(HANDLE file, FileMark* mark) {
    BY_HANDLE_FILE_INFORMATION info{};
    mark->present = true;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info)) {
        return false;  // a device: there, with no identity or length to follow
    }
    mark->volume = info.dwVolumeSerialNumber;
    mark->file = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    mark->size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return true;
}
}  // namespace

FileMark MarkOfFile(const std::string& path) {
    FileMark mark;
    // No access asked: only the file's facts are read, whoever holds it.
    HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        MarkOfHandle(file, &mark);
        CloseHandle(file);
    }
    return mark;
}

bool AppendWhole(const std::string& path, const std::string& bytes, FileMark* after, std::string* error) {
    // Write access besides appending, so that a record that went in only in
    // part can be cut back off; read access to see how the file ends, where
    // the file allows it.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA | GENERIC_WRITE | GENERIC_READ, share, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool readable = file != INVALID_HANDLE_VALUE;
    if (!readable && GetLastError() == ERROR_ACCESS_DENIED) {
        file = CreateFileA(path.c_str(), FILE_APPEND_DATA | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) {
        *error = path + ": cannot open (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    LARGE_INTEGER before{};
    bool disk = GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &before);
    // A last line without its end would swallow the start of these bytes:
    // it gets its end first, in the same write.
    std::string whole;
    if (disk && readable && before.QuadPart > 0) {
        LARGE_INTEGER lastByte{};
        lastByte.QuadPart = before.QuadPart - 1;
        char last = '\n';
        DWORD got = 0;
        if (SetFilePointerEx(file, lastByte, nullptr, FILE_BEGIN) && ReadFile(file, &last, 1, &got, nullptr) &&
            got == 1 && last != '\n') {
            whole = "\n";
        }
    }
    whole += bytes;
    DWORD written = 0;
    bool ok = whole.empty() || (SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_END) &&
                                WriteFile(file, whole.data(), static_cast<DWORD>(whole.size()), &written, nullptr) &&
                                written == whole.size() && (!disk || FlushFileBuffers(file)));
    if (!ok) {
        *error = path + ": cannot write (error " + std::to_string(GetLastError()) + ")";
        if (disk && !(SetFilePointerEx(file, before, nullptr, FILE_BEGIN) && SetEndOfFile(file))) {
            *error += " (and the part written could not be cut off)";
        }
    }
    if (ok) {
        MarkOfHandle(file, after);
    }
    CloseHandle(file);
    return ok;
}

bool ReplaceFileWhole(const std::string& path, const std::string& bytes, std::string* error) {
    std::string temporary = path + ".tmp";
    HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = temporary + ": cannot open (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    DWORD written = 0;
    bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size() && FlushFileBuffers(file);
    DWORD failure = GetLastError();
    CloseHandle(file);
    if (!ok || !MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        *error = path + ": cannot write (error " + std::to_string(ok ? GetLastError() : failure) + ")";
        DeleteFileA(temporary.c_str());
        return false;
    }
    return true;
}
