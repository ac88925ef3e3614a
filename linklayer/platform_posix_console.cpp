// Console, key wait and error messages on POSIX systems. The tools' texts are
// Shift_JIS; under a UTF-8 locale they are converted so that they read right,
// otherwise they go out as the bytes they are (with a word on standard error
// when a UTF-8 console gets them so for want of a conversion).
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <csignal>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform.h"
#include "posix_write_all.h"

namespace {
const iconv_t NO_CONVERSION = reinterpret_cast<iconv_t>(-1);
iconv_t ConsoleConversion = NO_CONVERSION;  // Shift_JIS -> UTF-8, when wanted
iconv_t MessageConversion = NO_CONVERSION;  // UTF-16 -> the console's encoding
bool Started = false;
// Why the console wanted UTF-8 but got no Shift_JIS conversion (a C library
// without its CP932 module); 0 once that has been said, or when all is well.
int MissingConversionError = 0;

// Conversion output, written out whenever it fills up.
char ConvertedText[4096];

// Converts and writes; input that does not convert shows as '?' (one per
// unit), so text from the board can never stop the line being written.
void ConvertAndWrite(iconv_t cd, int fd, const char* text, size_t length, size_t unitSize) {
    char* in = const_cast<char*>(text);
    size_t inLeft = length;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    while (inLeft > 0) {
        char* out = ConvertedText;
        size_t outLeft = sizeof ConvertedText - 1;  // room kept for a '?'
        size_t result = iconv(cd, &in, &inLeft, &out, &outLeft);
        if (result == static_cast<size_t>(-1) && errno != E2BIG) {
            *out++ = '?';
            size_t skip = unitSize < inLeft ? unitSize : inLeft;
            in += skip;
            inLeft -= skip;
        }
        WriteAll(fd, ConvertedText, static_cast<size_t>(out - ConvertedText));
    }
}

// Without a conversion the message still goes out: ASCII as it is, every
// other character (a surrogate pair counts as one) as '?'.
void WriteAscii(int fd, const char16_t* text, size_t units) {
    size_t length = 0;
    for (size_t i = 0; i < units; ++i) {
        char16_t unit = text[i];
        if (unit >= 0xDC00 && unit <= 0xDFFF && i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF) {
            continue;
        }
        ConvertedText[length++] = unit < 0x80 ? static_cast<char>(unit) : '?';
        if (length == sizeof ConvertedText) {
            WriteAll(fd, ConvertedText, length);
            length = 0;
        }
    }
    WriteAll(fd, ConvertedText, length);
}

// Said once, before the first text goes out unconverted, so that a user
// does not take the raw Shift_JIS bytes for a broken board or line.
void TellOfMissingConversion() {
    if (MissingConversionError == 0) {
        return;
    }
    char notice[256];
    int length = std::snprintf(notice, sizeof notice,
                               "The Japanese texts are shown unconverted, as Shift_JIS: this system has no "
                               "conversion from CP932 to UTF-8 (%s)\n",
                               std::strerror(MissingConversionError));
    MissingConversionError = 0;
    if (length > 0) {
        size_t count = static_cast<size_t>(length);
        WriteAll(STDERR_FILENO, notice, count < sizeof notice ? count : sizeof notice - 1);
    }
}

// What is left of a key that sends several bytes (an arrow key's escape
// sequence) would otherwise land in the shell after the tool ends.
void DropRestOfKey() {
    constexpr int SEQUENCE_GAP_MS = 30;  // longer than any pause inside one key
    char rest[64];
    pollfd input{STDIN_FILENO, POLLIN, 0};
    while (poll(&input, 1, SEQUENCE_GAP_MS) > 0 && (input.revents & POLLIN) != 0) {
        if (read(STDIN_FILENO, rest, sizeof rest) <= 0) {
            break;
        }
    }
}
}  // namespace

void PlatformStartup() {
    if (Started) {
        return;
    }
    Started = true;
    // A closed standard output (the tool piped into `head`) must not end the
    // tool in the middle of its exchange with the board: writes then just fail.
    std::signal(SIGPIPE, SIG_IGN);
    // Only the character encoding of the user's locale is read; everything
    // else stays in the "C" locale.
    const char* previous = std::setlocale(LC_CTYPE, "");
    bool utf8 = previous != nullptr && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, "C");
    if (utf8) {
        ConsoleConversion = iconv_open("UTF-8", "CP932");
        if (ConsoleConversion == NO_CONVERSION) {
            MissingConversionError = errno != 0 ? errno : EINVAL;
        }
        MessageConversion = iconv_open("UTF-8", "UTF-16LE");
    } else {
        MessageConversion = iconv_open("CP932", "UTF-16LE");
    }
}

void PlatformConsoleWrite(const char* text, int length) {
    PlatformStartup();
    if (ConsoleConversion == NO_CONVERSION) {
        TellOfMissingConversion();
        WriteAll(STDOUT_FILENO, text, static_cast<size_t>(length));
    } else {
        ConvertAndWrite(ConsoleConversion, STDOUT_FILENO, text, static_cast<size_t>(length), 1);
    }
}

void PlatformErrorWrite(const char* bytes, int length) {
    WriteAll(STDERR_FILENO, bytes, static_cast<size_t>(length));
}

void PlatformShowError(const char16_t* caption, const char16_t* text) {
    PlatformStartup();
    // No desktop to put a box on: the message goes to standard error as
    // "<caption>: <text>".
    const char16_t* parts[] = {caption, u": ", text, u"\n"};
    for (const char16_t* part : parts) {
        size_t units = 0;
        while (part[units] != u'\0') {
            ++units;
        }
        if (MessageConversion != NO_CONVERSION) {
            ConvertAndWrite(MessageConversion, STDERR_FILENO, reinterpret_cast<const char*>(part),
                            units * sizeof(char16_t), sizeof(char16_t));
        } else {
            WriteAscii(STDERR_FILENO, part, units);
        }
    }
}

void PlatformWaitKey() {
    char key;
    termios saved{};
    bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios raw = saved;
        raw.c_lflag &= ~(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    // One byte is one key press; end of input (or an error) goes on at once.
    ssize_t got;
    while ((got = read(STDIN_FILENO, &key, 1)) < 0 && errno == EINTR) {
    }
    if (terminal && got == 1) {
        DropRestOfKey();
    }
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    }
}
