// The run's account and its one result line, written through the platform's
// standard error.
#include "run_outcome.h"

#include <cstdlib>
#include <cstring>

#include "comm_port.h"
#include "frame_codec.h"
#include "platform.h"

namespace {
// The one account of a run, filled by the Note functions and read by WriteRunResult. ng keeps the
// first RESULT_NG_LISTED differing blocks in order, and ngTotal counts all of them. failureNoted
// tells a noted PASSED-valued failure apart from none.
struct RunOutcome {
    int blocks = 0;
    int ng[RESULT_NG_LISTED] = {};
    int ngTotal = 0;
    bool failureNoted = false;
    ResultKind failure = ResultKind::PASSED;
    // NoteBoardError cuts a longer text to this size before copying it.
    uint8_t boardText[FRAME_BUFFER_SIZE] = {};
    int boardTextLength = 0;
};
RunOutcome Outcome;

// The port message as UTF-8: caption, ": ", text.
char PortReason[4 * (DEVICE_CAPTION_LENGTH + 128) + 8];
// The longest line: the board's text with every byte escaped, or the port
// message, and the numbers around them.
char Line[4 * FRAME_BUFFER_SIZE + sizeof PortReason + 512];

// Only the exact value "stderr" turns the line on; an unset variable or any other value means no
// line is written.
bool Wanted() {
    const char* value = std::getenv(RESULT_SWITCH);
    return value != nullptr && std::strcmp(value, RESULT_SWITCH_ON) == 0;
}

// FormatResultLine cuts values to the room in Line, so the written length never exceeds sizeof
// Line.
void Write(const ResultFacts& facts) {
    int length = FormatResultLine(facts, Line, static_cast<int>(sizeof Line));
    PlatformErrorWrite(Line, length);
}

// Appends UTF-16 text as UTF-8; a lone surrogate becomes U+FFFD.
int AppendUtf8(char* out, int at, int size, const char16_t* text) {
    // A high surrogate followed by a low one makes one code point. For example, D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is written as four bytes. At the string's
    // end text[i + 1] is the NUL, so a high surrogate there becomes U+FFFD.
    for (int i = 0; text[i] != u'\0'; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        char bytes[4];
        int n;
        if (c < 0x80) {
            bytes[0] = static_cast<char>(c);
            n = 1;
        } else if (c < 0x800) {
            bytes[0] = static_cast<char>(0xC0 | (c >> 6));
            bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
            n = 2;
        } else if (c < 0x10000) {
            bytes[0] = static_cast<char>(0xE0 | (c >> 12));
            bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
            n = 3;
        } else {
            bytes[0] = static_cast<char>(0xF0 | (c >> 18));
            bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
            n = 4;
        }
        // One byte is kept for the NUL at the end, and a character that does not fit ends the text
        // there, so no UTF-8 sequence is ever split. This needs at < size on entry.
        if (at + n >= size) {
            break;
        }
        std::memcpy(out + at, bytes, static_cast<size_t>(n));
        at += n;
    }
    out[at] = '\0';
    return at;
}
}  // namespace

void ResetRunOutcome() {
    Outcome = RunOutcome();
}

void NoteBlockLine() {
    ++Outcome.blocks;
}

void NoteDifferingBlock(int k) {
    // Blocks past the listed ones are only counted, and they become ngMore in the line.
    if (Outcome.ngTotal < RESULT_NG_LISTED) {
        Outcome.ng[Outcome.ngTotal] = k;
    }
    ++Outcome.ngTotal;
}

void NoteRunFailure(ResultKind kind) {
    // A later note replaces an earlier one, so the last failure noted is the one reported.
    Outcome.failureNoted = true;
    Outcome.failure = kind;
}

void NoteBoardError(const uint8_t* text, int length) {
    if (length > static_cast<int>(sizeof Outcome.boardText)) {
        length = static_cast<int>(sizeof Outcome.boardText);
    }
    std::memcpy(Outcome.boardText, text, static_cast<size_t>(length));
    Outcome.boardTextLength = length;
    NoteRunFailure(ResultKind::CPU_ERROR);
}

void WriteRunResult(bool succeeded) {
    if (!Wanted()) {
        return;
    }
    ResultFacts facts;
    // Success outranks any noted failure, and a noted failure outranks differing blocks. For
    // example, with 40 differing blocks, 32 are listed and ngMore is 8.
    if (succeeded) {
        facts.kind = ResultKind::PASSED;
    } else if (Outcome.failureNoted) {
        facts.kind = Outcome.failure;
    } else if (Outcome.ngTotal > 0) {
        facts.kind = ResultKind::VERIFY_NG;
    } else {
        return;  // no account of this failure: better no line than a wrong one
    }
    facts.blocks = Outcome.blocks;
    facts.ng = Outcome.ng;
    facts.ngListed = Outcome.ngTotal < RESULT_NG_LISTED ? Outcome.ngTotal : RESULT_NG_LISTED;
    facts.ngMore = Outcome.ngTotal - facts.ngListed;
    facts.text = Outcome.boardText;
    facts.textLength = Outcome.boardTextLength;
    Write(facts);
}

void WritePortResult() {
    if (!Wanted()) {
        return;
    }
    const char16_t* caption = nullptr;
    const char16_t* text = nullptr;
    GetPortMessage(&caption, &text);
    const int size = static_cast<int>(sizeof PortReason);
    // The reason is "caption: text", each part cut to the room left in PortReason, which then
    // stays NUL-ended.
    int at = AppendUtf8(PortReason, 0, size, caption);
    at = AppendUtf8(PortReason, at, size, u": ");
    AppendUtf8(PortReason, at, size, text);
    ResultFacts facts;
    facts.kind = ResultKind::PORT;
    facts.reason = PortReason;
    Write(facts);
}
