// Console, key wait and error boxes on Windows. Console text is written as
// the Shift_JIS bytes it is; a code page 932 console shows it as meant.
// GLYPH_MESSAGES=stderr sends the boxes' texts to standard error instead, for
// a program that runs the tools unattended.
#include <windows.h>

#include <conio.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform.h"

namespace {
// The console's code page for the tools' texts (Shift_JIS).
constexpr UINT CONSOLE_CODE_PAGE = 932;

// Longer than any caption or message text of the tools.
char NarrowCaption[128];
char NarrowText[256];

// Converts a UTF-16 text for the console; the count of bytes, 0 on failure.
int ToConsoleBytes(const wchar_t* text, char* bytes, int size) {
    int length = WideCharToMultiByte(CONSOLE_CODE_PAGE, 0, text, -1, bytes, size, nullptr, nullptr);
    if (length == 0) {
        // A system without code page 932 still gets the text, with whatever
        // its own code page cannot show replaced.
        length = WideCharToMultiByte(CP_ACP, 0, text, -1, bytes, size, nullptr, nullptr);
    }
    return length > 0 ? length - 1 : 0;  // without the terminator
}

// "caption: text" on standard error, in the console texts' encoding.
void WriteErrorLine(const wchar_t* caption, const wchar_t* text) {
    int captionLength = ToConsoleBytes(caption, NarrowCaption, sizeof NarrowCaption);
    int textLength = ToConsoleBytes(text, NarrowText, sizeof NarrowText);
    std::fwrite(NarrowCaption, 1, static_cast<size_t>(captionLength), stderr);
    std::fputs(": ", stderr);
    std::fwrite(NarrowText, 1, static_cast<size_t>(textLength), stderr);
    std::fputs("\n", stderr);
    std::fflush(stderr);
}

// The box, with user32 loaded only now: a tool that shows none (every run
// that ends well, every run under a station) starts without it, and loading
// it is a large part of starting a console program, most of all under Wine.
// 0 when the box could not be shown.
int ShowBox(const wchar_t* caption, const wchar_t* text) {
    using MessageBoxFunction = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
    HMODULE user32 = LoadLibraryW(L"user32.dll");
    if (user32 == nullptr) {
        return 0;
    }
    auto box = reinterpret_cast<MessageBoxFunction>(reinterpret_cast<void*>(GetProcAddress(user32, "MessageBoxW")));
    return box != nullptr ? box(nullptr, text, caption, MB_ICONERROR) : 0;
}
}  // namespace

void PlatformStartup() {}

void PlatformConsoleWrite(const char* text, int length) {
    std::fwrite(text, 1, static_cast<size_t>(length), stdout);
    std::fflush(stdout);
}

void PlatformErrorWrite(const char* bytes, int length) {
    std::fwrite(bytes, 1, static_cast<size_t>(length), stderr);
    std::fflush(stderr);
}

void PlatformShowError(const char16_t* caption, const char16_t* text) {
    static_assert(sizeof(char16_t) == sizeof(wchar_t), "UTF-16 wide characters");
    const wchar_t* wideCaption = reinterpret_cast<const wchar_t*>(caption);
    const wchar_t* wideText = reinterpret_cast<const wchar_t*>(text);
    // Nobody is there to close a modal box when another program runs the
    // tool: it asks for the text on standard error.
    const char* messages = std::getenv("GLYPH_MESSAGES");
    if (messages != nullptr && std::strcmp(messages, "stderr") == 0) {
        WriteErrorLine(wideCaption, wideText);
        return;
    }
    // A shown box answers with the button that closed it. Anything else (0,
    // or -1 where no window can be made, as on a machine without a desktop)
    // means nobody saw it, so the message goes to standard error instead.
    if (ShowBox(wideCaption, wideText) <= 0) {
        WriteErrorLine(wideCaption, wideText);
    }
}

void PlatformWaitKey() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(input, &mode)) {
        _getch();
        return;
    }
    // Input redirected from a file or pipe: one byte is the key, and end of
    // input goes on at once instead of waiting for a key that cannot come.
    char key;
    DWORD got = 0;
    ReadFile(input, &key, 1, &got, nullptr);
}
