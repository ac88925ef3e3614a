// The result line: formed from a tool's account of its run, escaped, cut to
// its room, and read back; and written by the tools themselves at their end
// (over the scripted platform) for the endings the real board cannot cause.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "image_part.h"
#include "image_writer.h"
#include "result_line.h"
#include "run_outcome.h"
#include "scripted_platform.h"
#include "test_frames.h"
#include "tool_run.h"
#include "writer_texts.h"

namespace {
// The returned string keeps only as many bytes as FormatResultLine reports written; the default
// room of 4096 fits every line built here, so only the cutting test passes a smaller size.
std::string Format(const ResultFacts& facts, int size = 4096) {
    std::vector<char> out(static_cast<size_t>(size));
    return std::string(out.data(), static_cast<size_t>(FormatResultLine(facts, out.data(), size)));
}

// Only kind and blocks are set; the other fields keep their default values, and the expected lines
// show that this writes no ng, ng-more, text or reason field.
ResultFacts Facts(ResultKind kind, int blocks) {
    ResultFacts facts;
    facts.kind = kind;
    facts.blocks = blocks;
    return facts;
}

TEST(ResultLineFormat, EveryKind) {
    // Two cases share this array: verifyNg lists both numbers, while crcAfterNg sets ngListed to 1
    // and so shows only ng=51.
    static const int NG[] = {51, 52};
    static const uint8_t TEXT[] = {'F', 'A', 'U', 'L', 'T'};
    ResultFacts verifyNg = Facts(ResultKind::VERIFY_NG, 118);
    verifyNg.ng = NG;
    verifyNg.ngListed = 2;
    // This is a copy of verifyNg with ngMore set, so the two listed numbers still print and
    // ng-more=40 follows them.
    ResultFacts manyNg = verifyNg;
    manyNg.ngMore = 40;
    ResultFacts cpu = Facts(ResultKind::CPU_ERROR, 5);
    cpu.text = TEXT;
    cpu.textLength = 5;
    // The reason goes out quoted, with its colon and spaces kept as they are, even though blocks
    // is 0.
    ResultFacts port = Facts(ResultKind::PORT, 0);
    port.reason = "COM3: CreateFile Error";
    // A CRC failure can still carry an ng list: the line keeps ng=51 under kind=crc, so the ng
    // field is not tied to verify-ng.
    ResultFacts crcAfterNg = Facts(ResultKind::CRC, 7);
    crcAfterNg.ng = NG;
    crcAfterNg.ngListed = 1;
    struct Case {
        ResultFacts facts;
        const char* line;
    };
    const Case cases[] = {
        {Facts(ResultKind::PASSED, 69), "glyph-result: outcome=passed kind=passed blocks=69\n"},
        {verifyNg, "glyph-result: outcome=failed kind=verify-ng blocks=118 ng=51,52\n"},
        {manyNg, "glyph-result: outcome=failed kind=verify-ng blocks=118 ng=51,52 ng-more=40\n"},
        {Facts(ResultKind::CRC, 12), "glyph-result: outcome=failed kind=crc blocks=12\n"},
        {crcAfterNg, "glyph-result: outcome=failed kind=crc blocks=7 ng=51\n"},
        {Facts(ResultKind::BLOCK_NUMBER, 3), "glyph-result: outcome=failed kind=block-number blocks=3\n"},
        {Facts(ResultKind::COMMAND, 1), "glyph-result: outcome=failed kind=command blocks=1\n"},
        {cpu, "glyph-result: outcome=failed kind=cpu-error blocks=5 text=\"FAULT\"\n"},
        {Facts(ResultKind::FRAME_SIZE, 1), "glyph-result: outcome=failed kind=frame-size blocks=1\n"},
        {port, "glyph-result: outcome=failed kind=port blocks=0 reason=\"COM3: CreateFile Error\"\n"},
        {Facts(ResultKind::PORT_GONE, 5), "glyph-result: outcome=failed kind=port-gone blocks=5\n"},
    };
    // Each case is checked both ways: formatting must give the exact line, and parsing that line
    // must give back kind, blocks, the ng numbers and ngMore, with passed true only for PASSED.
    for (const Case& c : cases) {
        EXPECT_EQ(Format(c.facts), c.line);
        ResultLine back;
        std::string line = c.line;
        // ParseResultLine takes the line without its '\n', which substr(0, size - 1) removes.
        ASSERT_TRUE(ParseResultLine(line.substr(0, line.size() - 1), &back)) << line;
        EXPECT_EQ(back.kind, c.facts.kind) << line;
        EXPECT_EQ(back.passed, c.facts.kind == ResultKind::PASSED) << line;
        EXPECT_EQ(back.blocks, c.facts.blocks) << line;
        // The expected list is the first ngListed numbers of facts.ng, so it is empty for every
        // case whose ngListed is 0.
        EXPECT_EQ(back.ng, std::vector<int>(c.facts.ng, c.facts.ng + c.facts.ngListed)) << line;
        EXPECT_EQ(back.ngMore, c.facts.ngMore) << line;
    }
}

// Quotes and backslashes escaped, control bytes and bytes outside
// well-formed UTF-8 as \xHH, UTF-8 as it is; reading gives the bytes back.
TEST(ResultLineFormat, TextIsEscapedAndComesBackExactly) {
    struct Case {
        std::string bytes;
        const char* quoted;
    };
    // The NUL byte is appended on its own because a string literal would end at it. In the
    // Shift_JIS case, the bytes at or above 0x80 are escaped but the ASCII G and [ between them
    // stay, since none of those bytes forms valid UTF-8.
    const Case cases[] = {
        {"FILE NOT FOUND", "\"FILE NOT FOUND\""},
        {"say \"hi\" \\ bye", "\"say \\\"hi\\\" \\\\ bye\""},
        {std::string("tab\tnl\ncr\rnul", 13) + std::string(1, '\0') + "del\x7f",
         "\"tab\\x09nl\\x0acr\\x0dnul\\x00del\\x7f\""},
        {"\x83\x47\x83\x89\x81\x5b", "\"\\x83G\\x83\\x89\\x81[\""},  // Shift_JIS "エラー"
        {"未接続 é 😀", "\"未接続 é 😀\""},                            // UTF-8 stays
        {"\xc3", "\"\\xc3\""},                                       // a sequence cut short
        {"\xc0\xaf", "\"\\xc0\\xaf\""},                              // an overlong form
        {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},                     // a surrogate
        {"\xf4\x90\x80\x80", "\"\\xf4\\x90\\x80\\x80\""},            // beyond U+10FFFF
    };
    for (const Case& c : cases) {
        // Every byte string travels as the text of a CPU_ERROR with blocks 0, so the expected line
        // differs only in its quoted part.
        ResultFacts facts = Facts(ResultKind::CPU_ERROR, 0);
        // The text points into c.bytes and is bounded by textLength, not by a terminator, which
        // lets the embedded NUL through.
        facts.text = reinterpret_cast<const uint8_t*>(c.bytes.data());
        facts.textLength = static_cast<int>(c.bytes.size());
        std::string line = Format(facts);
        EXPECT_EQ(line, std::string("glyph-result: outcome=failed kind=cpu-error blocks=0 text=") + c.quoted + "\n");
        ResultLine back;
        ASSERT_TRUE(ParseResultLine(line.substr(0, line.size() - 1), &back)) << line;
        // Reading must undo every escape, giving back the exact bytes, including NUL and the
        // malformed UTF-8.
        EXPECT_EQ(back.text, c.bytes) << line;
    }
}

// A text longer than the room is cut between escapes, or left out when not
// even its quotes fit; the line still ends whole, and reads back.
TEST(ResultLineFormat, ALongTextIsCutWhole) {
    // Each 0x01 byte escapes to the four characters \x01, so the 300 bytes can never fit a room
    // under 80 and the text is always cut or left out.
    std::string bytes(300, '\x01');
    ResultFacts facts = Facts(ResultKind::CPU_ERROR, 2);
    facts.text = reinterpret_cast<const uint8_t*>(bytes.data());
    facts.textLength = static_cast<int>(bytes.size());
    const std::string head = "glyph-result: outcome=failed kind=cpu-error blocks=2";
    // The first room is one more than the head's length, just enough for the head and its newline;
    // each larger room up to 79 is then tried, so the cut lands at every position in turn.
    for (int size = static_cast<int>(head.size()) + 1; size < 80; ++size) {
        std::string line = Format(facts, size);
        ASSERT_LE(static_cast<int>(line.size()), size);
        ASSERT_GE(line.size(), 2u);
        // The line must be either the head alone or end with the closing quote and newline; a cut
        // inside an escape or before the quote fails both tests.
        EXPECT_TRUE(line == head + "\n" || line.substr(line.size() - 2) == "\"\n") << line;
        ResultLine back;
        EXPECT_TRUE(ParseResultLine(line.substr(0, line.size() - 1), &back)) << size << ": " << line;
        // Whatever reads back must be a prefix of the 300 bytes, so a cut may drop bytes but never
        // change them.
        EXPECT_EQ(back.text, bytes.substr(0, back.text.size()));
    }
}

TEST(ResultLineParse, RejectsWhatIsNoAccountOfARun) {
    struct Case {
        const char* line;
        bool read;
    };
    // Unknown fields, any field order, a missing blocks field and a trailing '\r' are all
    // accepted. The line must still start exactly with the prefix, name both outcome and kind, and
    // have outcome=passed only with kind=passed.
    const Case cases[] = {
        {"glyph-result: outcome=passed kind=passed blocks=69\r", true},
        {"glyph-result: outcome=failed kind=crc blocks=1 later=\"new field\"", true},  // unknown fields pass
        {"glyph-result: kind=crc outcome=failed", true},                               // any order
        {"glyph-result: outcome=failed kind=melted blocks=1", false},
        {"glyph-result: outcome=maybe kind=crc", false},
        {"glyph-result: outcome=passed kind=crc", false},
        {"glyph-result: outcome=failed kind=passed", false},
        {"glyph-result: outcome=failed", false},
        {"glyph-result: kind=crc", false},
        {"glyph-result: outcome=failed kind=crc blocks=x", false},
        {"glyph-result: outcome=failed kind=verify-ng ng=1,,2", false},
        {"glyph-result: outcome=failed kind=cpu-error text=\"open", false},
        {"glyph-result: outcome=failed kind=cpu-error text=\"bad \\q escape\"", false},
        {"glyph-result: outcome=failed kind=cpu-error text=\"x\"y", false},
        {"  glyph-result: outcome=failed kind=crc", false},
        {"ACK --> 7e 00 04 00 01 36 8e 7e", false},
    };
    for (const Case& c : cases) {
        ResultLine line;
        EXPECT_EQ(ParseResultLine(c.line, &line), c.read) << c.line;
    }
}

TEST(ResultLineParse, TheLastWholeLineOfStandardErrorCounts) {
    ResultLine line;
    // Only a line ended by '\n' counts, so a result line cut off before its newline is not found.
    EXPECT_FALSE(FindResultLine("", &line));
    EXPECT_FALSE(FindResultLine("COM3: CreateFile Error\n", &line));
    EXPECT_FALSE(FindResultLine("glyph-result: outcome=passed kind=passed blocks=69", &line)) << "cut off";
    // With \r\n line ends, the earlier plain message is passed over and the result line after it
    // is read.
    ASSERT_TRUE(FindResultLine("COM3: CreateFile Error\r\nglyph-result: outcome=failed kind=port blocks=0\r\n", &line));
    EXPECT_EQ(line.kind, ResultKind::PORT);
    // When two result lines are present, the last one wins, so the kind read is COMMAND, not CRC.
    ASSERT_TRUE(
        FindResultLine("glyph-result: outcome=failed kind=crc blocks=1\n"
                       "glyph-result: outcome=failed kind=command blocks=2\n",
                       &line));
    EXPECT_EQ(line.kind, ResultKind::COMMAND);
}

// The tools' own account, over the scripted platform.
class ToolResultTest : public testing::Test {
protected:
    // Each test starts from an empty script and run outcome, with the switch on so the tools write
    // their result line; TearDown clears the switch again for the tests that follow.
    void SetUp() override {
        ResetScript();
        ResetRunOutcome();
        setenv(RESULT_SWITCH, RESULT_SWITCH_ON, 1);
    }
    void TearDown() override { unsetenv(RESULT_SWITCH); }
};

// A block whose stuffed frame cannot fit the frame buffer: the writer stops
// before sending it, which the built-in image never causes.
TEST_F(ToolResultTest, WriterFrameSize) {
    // The block is 2048 bytes of 0x7E, the frame's flag byte, so every byte needs stuffing and the
    // stuffed frame outgrows the frame buffer.
    static const std::vector<uint8_t> FLAGS(2 * 1024, 0x7E);
    const ImagePart flags = {PART2_NAME, "002048", static_cast<int>(FLAGS.size()), 0, FLAGS.data()};
    // The script holds only one acknowledgement, yet the writer stops before sending the oversized
    // block, and the line reports blocks=1.
    Script.input.push_back(Stuffed(AckFrame(0)));
    // FinishRun returns 1 for a failed run, whatever message it is given.
    EXPECT_EQ(FinishRun(WritePart(flags), MSG_WRITE_COMPLETE), 1);
    EXPECT_EQ(Script.errors, "glyph-result: outcome=failed kind=frame-size blocks=1\n");
}

TEST_F(ToolResultTest, PortThatDoesNotOpenAndNothingWithoutTheSwitch) {
    char tool[] = "glyphcheck1", port[] = "3";
    char* argv[] = {tool, port, nullptr};
    // A failure at SetLine is reported as SetCommState Error, under the caption COM3 for port
    // argument 3, with the system's reason in parentheses.
    Script.failingStep = OpenStep::SetLine;
    Script.failureReason = "/dev/ttyS2: Input/output error";
    EXPECT_FALSE(StartRun(2, argv));
    EXPECT_EQ(Script.errors,
              "glyph-result: outcome=failed kind=port blocks=0 "
              "reason=\"COM3: SetCommState Error (/dev/ttyS2: Input/output error)\"\n");
    // The result line goes only to the errors; nothing reaches the console during start-up.
    EXPECT_EQ(Script.console, "");

    // Without the switch, the same failure ended through FinishRun writes no result line at all;
    // ResetScript first empties the errors.
    unsetenv(RESULT_SWITCH);
    ResetScript();
    Script.failingStep = OpenStep::SetLine;
    EXPECT_FALSE(StartRun(2, argv));
    EXPECT_EQ(FinishRun(false, MSG_WRITE_COMPLETE), 1);
    EXPECT_EQ(Script.errors, "");
}
}  // namespace
