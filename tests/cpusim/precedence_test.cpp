// Several faults on one answer: which one wins, and in what order the
// extras and the answer go out.
#include <gtest/gtest.h>

#include "rules_fixture.h"

namespace {

// 3000 bytes so that DATA 1 of a read is a full block.
const Bytes ANSWERED_FILE = Pattern(3000, 4);

// Expected events, frames given decoded.
std::string Tx(const Bytes& decoded, const char* suffix = "") {
    return "TX " + FormatHex(decoded) + suffix;
}
std::string Junk(const Bytes& bytes, const char* suffix = "") {
    return "TXJUNK " + FormatHex(bytes) + suffix;
}

Bytes Block1() {
    return Slice(ANSWERED_FILE, 0, BLOCK_SIZE);
}

// The recorded events with every frame unstuffed, so that a frame stuffed
// with needless escapes compares by what it decodes to.
std::vector<std::string> Decoded(const std::vector<std::string>& events) {
    std::vector<std::string> out;
    for (const std::string& event : events) {
        // rfind at 0 is a starts-with test; "TXJUNK" does not match "TX " and is kept as sent.
        if (event.rfind("TX ", 0) != 0) {
            out.push_back(event);
            continue;
        }
        // The hex runs to the next space; any suffix after it is carried over unchanged.
        size_t end = event.find(' ', 3);
        std::string hex = event.substr(3, end == std::string::npos ? std::string::npos : end - 3);
        out.push_back("TX " + FormatHex(Unstuffed(ParseHex(hex))) +
                      (end == std::string::npos ? "" : event.substr(end)));
    }
    return out;
}

struct PrecedenceCase {
    const char* name;
    // Write cases fault the answer to DATA 1 after ACK 0; read cases fault the answer to the
    // request.
    bool write;  // the answer to DATA 1 of a write, else to the READ request
    std::vector<std::string> faults;
    std::vector<std::string> events;
};

void PrintTo(const PrecedenceCase& c, std::ostream* os) {
    *os << c.name;
}

class PrecedenceTest : public BoardRulesTest, public ::testing::WithParamInterface<PrecedenceCase> {};

TEST_P(PrecedenceTest, OneAnswerWithItsExtrasInOrder) {
    const PrecedenceCase& c = GetParam();
    // Part 1 is stored for every case; only the read cases use it.
    PutStoreFile(PART1_NAME, ANSWERED_FILE);
    ASSERT_NO_FATAL_FAILURE(StartBoard(c.faults));
    if (c.write) {
        Send(WriteRequest(PART2_NAME));
        Expect(AckFrame(0));
        Send(DataFrame(1, Pattern(BLOCK_SIZE, 1)));
    } else {
        Send(ReadRequest(PART1_NAME, "120000"));
    }
    // Every event after the request is checked, so an extra or missing send fails the case.
    EXPECT_EQ(Decoded(TakeEvents()), c.events);
}

// The cases fix which fault wins when several are armed on one answer: error0 over nonul over
// error, fcs spoiling whatever is sent, silence leaving nothing, shortdata over emptydata over
// repeat. The extras go out as garbage, shortframe, unknowncmd, ack, then the answer, whatever
// order the faults are listed in.
INSTANTIATE_TEST_SUITE_P(
    Answers, PrecedenceTest,
    ::testing::Values(
        PrecedenceCase{
            "Error0BeatsNonulAndError", true, {"error@1", "nonul@1", "error0@1"}, {Tx(ErrorFrame(0, "RESEND"))}},
        PrecedenceCase{"NonulBeatsError", true, {"error@1", "nonul@1"}, {Tx(ErrorFrame(0, "NO NUL", false))}},
        PrecedenceCase{"FcsSpoilsEvenAnError", true, {"fcs@1", "error0@1"}, {Tx(WithBadFcs(ErrorFrame(0, "RESEND")))}},
        PrecedenceCase{"WrongblockThenFcs", true, {"fcs@1", "wrongblock@1"}, {Tx(WithBadFcs(AckFrame(2)))}},
        PrecedenceCase{"SilenceBeatsEverything", true, {"garbage@1", "error0@1", "unknowncmd@1", "silence@1"}, {}},
        PrecedenceCase{"ErrorBeatsTheReadOnlyAnswers",
                       false,
                       {"repeat@1", "emptydata@1", "shortdata@1", "error@1"},
                       {Tx(ErrorFrame(1, "FAULT"))}},
        PrecedenceCase{"ShortdataBeatsEmptydata", false, {"emptydata@1", "shortdata@1"}, {Tx(ShortData(1))}},
        PrecedenceCase{"EmptydataBeatsRepeatAndIsRenumbered",
                       false,
                       {"wrongblock@1", "repeat@1", "emptydata@1"},
                       {Tx(DataFrame(2, {}))}},
        PrecedenceCase{"ARepeatIsNotRenumbered", false, {"wrongblock@1", "repeat@1"}, {Tx(DataFrame(0, Block1()))}},
        PrecedenceCase{"ExtrasInTheirOrderThenTheAnswer",
                       false,
                       {"ack@1", "unknowncmd@1", "shortframe@1", "garbage@1"},
                       {Junk(GARBAGE_BYTES), Tx({0x7E, 0x00, 0x03, 0x01, 0x7E}), Tx(CommandFrame(0x0104, 1)),
                        Tx(AckFrame(1)), Tx(DataFrame(1, Block1()))}},
        PrecedenceCase{"PiecesCutUpEverythingSent",
                       false,
                       {"ack@1", "garbage@1", "pieces@1"},
                       {Junk(GARBAGE_BYTES, PIECES), Tx(AckFrame(1), PIECES), Tx(DataFrame(1, Block1()), PIECES)}}),
    [](const ::testing::TestParamInfo<PrecedenceCase>& info) { return info.param.name; });

}  // namespace
