// The one line a tool writes at its end when asked (GLYPH_RESULT=stderr), for
// programs that run the tools: how the run ended, as words and numbers rather
// than the console text meant for people. Formed here for the tools, read
// here for the station, the soak and the tests, so that the format lives in
// one place.
//
//   glyph-result: outcome=failed kind=verify-ng blocks=118 ng=51,52
//   glyph-result: outcome=failed kind=cpu-error blocks=5 text="FILE NOT FOUND"
//   glyph-result: outcome=failed kind=port blocks=0 reason="COM3: CreateFile Error"
//
// Fields are separated by one blank; a quoted value escapes '"' and '\' with
// a backslash, and writes every control byte, and every byte that is not part
// of well-formed UTF-8, as \xHH. The line is therefore always UTF-8, and the
// bytes it stands for come back exactly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The environment variable that asks for the line, and the value that does.
inline constexpr char RESULT_SWITCH[] = "GLYPH_RESULT";
inline constexpr char RESULT_SWITCH_ON[] = "stderr";
inline constexpr char RESULT_LINE_START[] = "glyph-result: ";

// Every way a run ends.
enum class ResultKind {
    PASSED,        // the success banner was shown
    VERIFY_NG,     // a verifier read the file, and some block differed
    CRC,           // a frame from the board failed its check sequence
    BLOCK_NUMBER,  // the board's frame carried the wrong block number
    COMMAND,       // the verifier got a frame that is neither data nor an error
    CPU_ERROR,     // the board reported an error; text= holds its text
    FRAME_SIZE,    // a block could not be fitted into one frame
    PORT,          // the port did not open; reason= holds the message
    PORT_GONE,     // the port went away, or a frame did not go out whole
};
inline constexpr int RESULT_KIND_COUNT = 9;

// "passed", "verify-ng", "crc", "block-number", "command", "cpu-error",
// "frame-size", "port", "port-gone".
const char* ResultKindName(ResultKind kind);

// The differing blocks listed by number at most; more are only counted.
constexpr int RESULT_NG_LISTED = 32;

// What the tool knows at its end, for the line. Tools fill it from static
// storage; forming the line allocates nothing.
struct ResultFacts {
    ResultKind kind = ResultKind::PASSED;
    int blocks = 0;                 // ACK or DATA lines printed
    const int* ng = nullptr;        // differing blocks, in order
    int ngListed = 0;               // entries of ng
    int ngMore = 0;                 // differing blocks beyond those
    const uint8_t* text = nullptr;  // kind CPU_ERROR: the board's text
    int textLength = 0;
    const char* reason = nullptr;  // kind PORT: the message, UTF-8, NUL-ended
};

// Forms the line, "\n" included, in out (size bytes); its length. A value
// too long for the room left is cut, never split inside an escape.
int FormatResultLine(const ResultFacts& facts, char* out, int size);

// A line as read back.
struct ResultLine {
    bool passed = false;
    ResultKind kind = ResultKind::PASSED;
    int blocks = 0;
    std::vector<int> ng;  // the listed differing blocks
    int ngMore = 0;
    std::string text;    // the board's bytes, unescaped
    std::string reason;  // the port message, UTF-8
};

// Reads one line (without its line end; a trailing "\r" is passed over).
// False when it is not a result line, or names no outcome or an unknown kind.
// Fields it does not know are passed over, so that fields can be added.
bool ParseResultLine(const std::string& line, ResultLine* result);
// The last result line in a tool's standard error; false when there is none.
bool FindResultLine(const std::string& errorText, ResultLine* result);
