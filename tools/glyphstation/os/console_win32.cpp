// The console on Windows: virtual-terminal mode with UTF-8 output, keys as
// they are pressed, and code page 932 for the tools' texts.
#include <windows.h>

#include <cstdio>

#include "console.h"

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
