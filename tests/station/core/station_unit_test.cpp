// The station's port list and its judging of tool output, without any
// process.
#include <gtest/gtest.h>

#include <filesystem>

#include "record_csv.h"
#include "record_json.h"
#include "try_record.h"
#include "station_options.h"
#include "host.h"
#include "port_device.h"
#include "step_judge.h"
#include "console_texts.h"
#include "verifier_texts.h"
#include "writer_texts.h"

namespace {
TEST(PortList, NumbersRangesAndPaths) {
    struct Case {
        std::vector<std::string> arguments;
        std::string labels;  // the ports' labels, space separated; empty for an error
    };
    const Case cases[] = {
        {{"3"}, "COM3"},
        {{"3-5", "9"}, "COM3 COM4 COM5 COM9"},
        {{"7-7"}, "COM7"},
        {{"/dev/ttyUSB0", "2"}, "/dev/ttyUSB0 COM2"},
        {{"4096"}, "COM4096"},
        {{"4097"}, "COM4097"},
        {{"2147483647"}, "COM2147483647"},
        {{"2147483648"}, ""},
        {{"99999999999"}, ""},
        {{"4097-4099"}, "COM4097 COM4098 COM4099"},
        {{"1-4097"}, ""},
        {{"1-2147483647"}, ""},
        {{"1-4000", "4001-4097"}, ""},
        {{"2147483646-2147483647"}, "COM2147483646 COM2147483647"},
        {{"-3"}, ""},
        {{"3-"}, ""},
        {{"1-2-3"}, ""},
        {{"/dev/a", "/dev/a"}, ""},
        {{"2", "1-3"}, ""},
        // A device path relative to the folder the station runs in.
        {{"slots/s3", "./s4"}, "slots/s3 ./s4"},
        // LABEL=PORT: the label names the slot; the port is as without it.
        {{"A1=/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", "A2=12"}, "A1 A2"},
        {{"A1=slots/s3"}, "A1"},
        {{"/dev/odd=name"}, "/dev/odd=name"},
        {{"A1=3-5"}, ""},
        {{"=3"}, ""},
        {{"A1="}, ""},
        {{"A 1=3"}, ""},
        {{"a/b=3"}, "a/b=3"},  // a path may hold "="
        {{"ABCDEFGHIJKLMNOPQRSTU=3"}, ""},
        {{"A1=3", "A1=4"}, ""},
        {{"A1=3", "3"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<PortSpec> ports;
        std::string error;
        bool ok = ParsePorts(c.arguments, &ports, &error);
        std::string labels;
        for (const PortSpec& port : ports) {
            labels += (labels.empty() ? "" : " ") + PortLabel(port);
        }
        EXPECT_EQ(ok ? labels : "", c.labels) << c.arguments[0] << " " << error;
        EXPECT_EQ(ok, error.empty());
    }
    // A label changes the name only: the tools get the port as before.
    struct Port {
        std::string argument;
        std::string toolArgument;
        std::string device;
    };
    char device12[64];
    ASSERT_TRUE(PortNumberDevice(12, device12, sizeof device12));
    const Port ports[] = {
        {"A2=12", "12", device12},
        {"12", "12", device12},
        {"A1=/dev/ttyUSB0", "/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/slots/s3", "/dev/slots/s3", "/dev/slots/s3"},
    };
    // A relative path reaches the tools from the root, named as written.
    std::string here = std::filesystem::current_path().generic_string();
    std::vector<PortSpec> relative;
    std::string error;
    ASSERT_TRUE(ParsePorts({"slots/./s3", "B=s4/x"}, &relative, &error)) << error;
    EXPECT_EQ(PortArgument(relative[0]), here + "/slots/s3");
    EXPECT_EQ(PortLabel(relative[0]), "slots/./s3");
    EXPECT_EQ(PortDeviceName(relative[1]), here + "/s4/x");
    EXPECT_EQ(PortLabel(relative[1]), "B");
    for (const Port& p : ports) {
        std::vector<PortSpec> parsed;
        std::string error;
        ASSERT_TRUE(ParsePorts({p.argument}, &parsed, &error)) << error;
        EXPECT_EQ(PortArgument(parsed[0]), p.toolArgument) << p.argument;
        EXPECT_EQ(PortDeviceName(parsed[0]), p.device) << p.argument;
    }
}

// What the judge shows for a failure line: the console text without its end.
std::string Shown(const char* text) {
    std::string line = text;
    return line.substr(0, line.size() - 1);
}

// The tool's result line on standard error decides; the console lines only
// count the blocks, and a tool without the line is judged by how it ended.
TEST(StepJudge, OutcomeAndReasonFromTheResultLine) {
    const std::string ack = std::string(MSG_ACK_LINE_START) + "7e 00 04 00 01 36 8e 7e\n";
    const std::string data = std::string(MSG_READ_DATA_COMMAND) + "7e 00 03 00 01 80 00 f0 00 80 00 00 f8 40 40 40 " +
                             MSG_DUMP_END_LONG + MSG_VERIFY_OK;
    const std::string failed = "glyph-result: outcome=failed ";
    struct Case {
        const char* name;
        std::string out;
        std::string err;
        StepEnding ending;
        StepOutcome outcome;
        int blocks;
        std::string reason;
    };
    const Case cases[] = {
        {"written",
         ack + ack + MSG_WRITE_COMPLETE + MSG_PRESS_ANY_KEY,
         "glyph-result: outcome=passed kind=passed blocks=2\n",
         {0},
         StepOutcome::PASSED,
         2,
         ""},
        {"verified",
         data + data,
         "glyph-result: outcome=passed kind=passed blocks=2\n",
         {0},
         StepOutcome::PASSED,
         2,
         ""},
        {"passed, yet exit 1",
         ack,
         "glyph-result: outcome=passed kind=passed blocks=1\n",
         {1},
         StepOutcome::FAILED,
         1,
         "exit status 1 after a passed run"},
        {"verify ng",
         data + data + data,
         failed + "kind=verify-ng blocks=3 ng=2,300\n",
         {1},
         StepOutcome::FAILED,
         3,
         "VERIFY : NG at blocks 2, 300"},
        {"verify ng once",
         data,
         failed + "kind=verify-ng blocks=118 ng=51\n",
         {1},
         StepOutcome::FAILED,
         1,
         "VERIFY : NG at block 51"},
        {"verify ng, many",
         "",
         failed + "kind=verify-ng blocks=68 ng=1,2,3,4,5,6,7,8,9,10,11,12 ng-more=56\n",
         {1},
         StepOutcome::FAILED,
         0,
         "VERIFY : NG at blocks 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 and 58 more"},
        {"crc", ack, failed + "kind=crc blocks=1\n", {1}, StepOutcome::FAILED, 1, Shown(MSG_CRC_ERROR)},
        {"block number",
         ack,
         failed + "kind=block-number blocks=1\n",
         {1},
         StepOutcome::FAILED,
         1,
         Shown(MSG_BLOCK_NO_ERROR)},
        {"command", data, failed + "kind=command blocks=1\n", {1}, StepOutcome::FAILED, 1, Shown(MSG_COMMAND_NO_ERROR)},
        {"frame size",
         ack,
         failed + "kind=frame-size blocks=1\n",
         {1},
         StepOutcome::FAILED,
         1,
         Shown(MSG_FRAME_SIZE_ERROR)},
        {"port gone", ack, failed + "kind=port-gone blocks=1\n", {1}, StepOutcome::FAILED, 1, Shown(MSG_PORT_ERROR)},
        {"cpu error",
         "",
         failed + "kind=cpu-error blocks=0 text=\"FILE NOT FOUND\"\n",
         {1},
         StepOutcome::FAILED,
         0,
         "ERROR(CPU\x91\xa4\x82\xc5\x8c\x9f\x8f\x6f\x81\x46"
         "FILE NOT FOUND)"},
        {"cpu error, escaped",
         "",
         failed + "kind=cpu-error blocks=0 text=\"\\x83G \\\"q\\\"\"\n",
         {1},
         StepOutcome::FAILED,
         0,
         "ERROR(CPU\x91\xa4\x82\xc5\x8c\x9f\x8f\x6f\x81\x46"
         "\x83G \"q\")"},
        {"port",
         "",
         "COM3: CreateFile Error\n" + failed + "kind=port blocks=0 reason=\"COM3: CreateFile Error\"\n",
         {1},
         StepOutcome::NO_PORT,
         0,
         "COM3: CreateFile Error"},
        {"port, line only",
         "",
         failed + "kind=port blocks=0 reason=\"COM0: CommPort < 1 (未接続)\"\n",
         {1},
         StepOutcome::NO_PORT,
         0,
         "COM0: CommPort < 1 (未接続)"},
        // Without a result line: the tool never got to its end.
        {"no line, exit 0",
         ack + MSG_WRITE_COMPLETE,
         "",
         {0},
         StepOutcome::FAILED,
         1,
         "exit status 0 without a result line"},
        {"no line, exit 1 and a message",
         "",
         "COM3: CreateFile Error\n",
         {1},
         StepOutcome::FAILED,
         0,
         "COM3: CreateFile Error"},
        {"line cut off",
         ack,
         "glyph-result: outcome=passed kind=passed",
         {0},
         StepOutcome::FAILED,
         1,
         "exit status 0 without a result line"},
        {"crash", ack, "", {139}, StepOutcome::FAILED, 1, "ended by signal 11"},
        {"silent", ack, "", {137, true, false, 2.5}, StepOutcome::NO_ANSWER, 1, "no output for 2.5 s after 1 blocks"},
        {"interrupted", ack, "", {137, false, true, 0}, StepOutcome::INTERRUPTED, 1, "interrupted after 1 blocks"},
        {"console line cut at the end",
         ack + ack.substr(0, 10),
         failed + "kind=crc blocks=2\n",
         {1},
         StepOutcome::FAILED,
         1,
         Shown(MSG_CRC_ERROR)},
    };
    for (const Case& c : cases) {
        StepReading reading;
        // Fed in pieces of three bytes, as a pipe may deliver them.
        for (size_t i = 0; i < c.out.size(); i += 3) {
            ReadToolOutput(&reading, c.out.substr(i, 3));
        }
        reading.errorText = c.err;
        StepVerdict verdict = JudgeStep(reading, c.ending);
        EXPECT_EQ(OutcomeText(verdict.outcome), std::string(OutcomeText(c.outcome))) << c.name;
        EXPECT_EQ(reading.blocks, c.blocks) << c.name;
        EXPECT_EQ(verdict.reason, c.reason) << c.name;
    }
}

// What asks for the write is what the exchange shows, not one board's words:
// a read that shows a different block, or an ERROR that answers the READ
// request itself (no DATA block before it). An ERROR once blocks came, and
// any other end, says nothing of the board's file. Named texts narrow the
// ERRORs to the READ that count to those texts.
TEST(StepJudge, OnlyADifferentOrUnreadableFileAsksForTheWrite) {
    struct Case {
        std::string result;
        std::vector<std::string> missingTexts;  // empty: any ERROR answering the READ
        bool differs;
    };
    const Case cases[] = {
        {"outcome=failed kind=verify-ng blocks=68 ng=51", {}, true},
        {"outcome=failed kind=cpu-error blocks=0 text=\"FILE NOT FOUND\"", {}, true},
        {"outcome=failed kind=cpu-error blocks=0 text=\"NO FILE\"", {}, true},
        {"outcome=failed kind=cpu-error blocks=0 text=\"\\x83t\\x83@\\x83C\\x83\\x8b\"", {}, true},
        {"outcome=failed kind=cpu-error blocks=0 text=\"\"", {}, true},
        {"outcome=failed kind=cpu-error blocks=1 text=\"FILE NOT FOUND\"", {}, false},
        {"outcome=failed kind=cpu-error blocks=10 text=\"FAULT\"", {}, false},
        {"outcome=failed kind=crc blocks=0", {}, false},
        {"outcome=failed kind=command blocks=0", {}, false},
        {"outcome=failed kind=block-number blocks=0", {}, false},
        {"outcome=failed kind=port blocks=0 reason=\"COM3: CreateFile Error\"", {}, false},
        {"outcome=failed kind=port-gone blocks=0", {}, false},
        {"outcome=failed kind=port-gone blocks=5", {}, false},
        {"outcome=passed kind=passed blocks=68", {}, false},
        // A factory that names its boards' texts: only those, whole.
        {"outcome=failed kind=cpu-error blocks=0 text=\"NO FILE\"", {"NO FILE", "E42"}, true},
        {"outcome=failed kind=cpu-error blocks=0 text=\"E42\"", {"NO FILE", "E42"}, true},
        {"outcome=failed kind=cpu-error blocks=0 text=\"FILE NOT FOUND\"", {"NO FILE"}, false},
        {"outcome=failed kind=cpu-error blocks=0 text=\"NO FILE \"", {"NO FILE"}, false},
        {"outcome=failed kind=cpu-error blocks=0 text=\"READ NG\"", {"NO FILE"}, false},
        {"outcome=failed kind=cpu-error blocks=3 text=\"NO FILE\"", {"NO FILE"}, false},
        {"outcome=failed kind=verify-ng blocks=68 ng=51", {"NO FILE"}, true},
    };
    for (const Case& c : cases) {
        StepReading reading;
        reading.errorText = "glyph-result: " + c.result + "\n";
        StepEnding ending;
        ending.exitStatus = c.result.find("outcome=passed") == 0 ? 0 : 1;
        EXPECT_EQ(JudgeStep(reading, ending, c.missingTexts).boardDiffers, c.differs) << c.result;
    }
}

// The block totals the live rows show come from the image through the tool table.
TEST(StepJudge, BlockTotalsFromTheImage) {
    EXPECT_EQ(StepBlockTotal("glyphload2"), 69);
    EXPECT_EQ(StepBlockTotal("glyphcheck2"), 68);
    EXPECT_EQ(StepBlockTotal("glyphcheck1"), 118);
}
}  // namespace
