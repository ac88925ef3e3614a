// Start-up and ending of a tool: the port argument, the opening, the banners.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "console_texts.h"
#include "scripted_platform.h"
#include "shift_jis.h"
#include "verifier_texts.h"
#include "writer_texts.h"
#include "tool_run.h"

namespace {
using Events = std::vector<std::string>;

// Leading whitespace and one sign are skipped and digits are read up to the first non-digit, as
// atoi does; no digits gives 0, and values past the int range stop at INT_MAX or INT_MIN instead
// of overflowing.
TEST(PortArgument, ConvertsLikeAtoiButClamps) {
    struct Case {
        const char* text;
        int port;
    } cases[] = {
        {"3", 3},
        {" 5x", 5},
        {"\t\n 7", 7},
        {"+12", 12},
        {"-2", -2},
        {"abc", 0},
        {"COM3", 0},
        {"", 0},
        {"- 3", 0},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"99999999999999999999999", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-99999999999999999999", INT_MIN},
        {"0003", 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParsePortArgument(c.text), c.port) << '"' << c.text << '"';
    }
}

TEST(PortArgument, OnlyASingleArgumentNamesThePort) {
    char tool[] = "glyphload2", three[] = "3", four[] = "4";
    char* none[] = {tool, nullptr};
    char* one[] = {tool, three, nullptr};
    char* two[] = {tool, three, four, nullptr};
    // With no argument, or with more than one, port 1 is used; only a single argument is parsed.
    EXPECT_EQ(PortNumberFromArguments(1, none), 1);
    EXPECT_EQ(PortNumberFromArguments(2, one), 3);
    EXPECT_EQ(PortNumberFromArguments(3, two), 1);
}

TEST(StartRun, APortThatDoesNotOpenEndsSilently) {
    struct Case {
        std::vector<std::string> arguments;
        OpenStep failing;
        bool started;
        Events events;
    } cases[] = {
        {{"abc"}, OpenStep::None, false, {"box COM0|CommPort < 1 (?\?\?)"}},
        {{"99999999999"}, OpenStep::Open, false, {"open", "box COM2147483647|CreateFile Error"}},
        // A path names the device, and is the messages' caption.
        {{"/dev/ttyUSB0"}, OpenStep::Open, false, {"open", "box /dev/ttyUSB0|CreateFile Error"}},
        {{"/dev/ttyUSB0"},
         OpenStep::SetLine,
         false,
         {"open", "queues 2048", "line", "close", "box /dev/ttyUSB0|SetCommState Error"}},
        {{"3", "4"}, OpenStep::None, true, {"open", "queues 2048", "line", "timeouts", "mask", "purge"}},
    };
    // Each case starts from a fresh script, and the events record the platform calls in order. A
    // number below 1 is refused before any open, an Open failure ends with no close, and a SetLine
    // failure closes the port before the message box.
    for (const Case& c : cases) {
        ResetScript();
        Script.failingStep = c.failing;
        // argv[0] is a fixed name; the const_cast only matches the char** that StartRun takes, as
        // main does.
        std::vector<char*> argv{const_cast<char*>("tool")};
        for (const auto& a : c.arguments) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        EXPECT_EQ(StartRun(static_cast<int>(argv.size()), argv.data()), c.started);
        EXPECT_EQ(Script.events, c.events);
        EXPECT_EQ(Script.console, "") << "no console output before the transfer";
    }
    EXPECT_EQ(Script.openedPort, 1);  // two arguments: port 1
}

TEST(StartRun, APathIsAPortNumberWhereDevicesHaveNoPaths) {
    ResetScript();
    // With devicePaths false, the path is read as a port number and gives 0, so the run is refused
    // before any device is opened.
    Script.devicePaths = false;
    char tool[] = "tool", path[] = "/dev/ttyUSB0";
    char* argv[] = {tool, path, nullptr};
    EXPECT_FALSE(StartRun(2, argv));
    EXPECT_EQ(Script.events, Events{"box COM0|CommPort < 1 (\?\?\?)"});
    EXPECT_EQ(Script.openedDevice, "");
}

TEST(StartRun, TheSystemsReasonFollowsTheMessage) {
    struct Case {
        const char* argument;
        OpenStep failing;
        const char* reason;
        std::u16string caption, text;
    } cases[] = {
        {"3", OpenStep::Open, "/dev/ttyUSB0: Permission denied", u"COM3",
         u"CreateFile Error (/dev/ttyUSB0: Permission denied)"},
        {"/dev/ttyUSB1", OpenStep::Open, "/dev/ttyUSB1: in use by another program", u"/dev/ttyUSB1",
         u"CreateFile Error (/dev/ttyUSB1: in use by another program)"},
        {"3", OpenStep::SizeQueues, "/tmp/x: not a serial port", u"COM3",
         u"SetupComm Error (/tmp/x: not a serial port)"},
        {"3", OpenStep::Open, "", u"COM3", u"CreateFile Error"},
        {"0", OpenStep::None, "ignored", u"COM0", u"CommPort < 1 (未接続)"},
        // What is not ASCII in a path shows as '?'.
        {"/dev/\xc3\xa9", OpenStep::Open, "/dev/\xc3\xa9: No such file or directory", u"/dev/??",
         u"CreateFile Error (/dev/??: No such file or directory)"},
    };
    for (const Case& c : cases) {
        ResetScript();
        Script.failingStep = c.failing;
        Script.failureReason = c.reason;
        char tool[] = "tool";
        char* argv[] = {tool, const_cast<char*>(c.argument), nullptr};
        EXPECT_FALSE(StartRun(2, argv));
        EXPECT_EQ(Script.boxCaption, c.caption) << c.argument;
        EXPECT_EQ(Script.boxText, c.text) << c.argument;
    }
}

TEST(FinishRun, BannerPromptKeyAndStatus) {
    ResetScript();
    // A failed run returns 1 and prints fixed bytes in place of the given message, then the
    // prompt, and waits for a key.
    EXPECT_EQ(FinishRun(false, "***** OK *****\n"), 1);
    EXPECT_EQ(Script.console,
              "\x2A\x2A\x2A\x2A\x2A\x20\x83\x47\x83\x89\x81\x5B\x82\xC5\x82\xB7\x20\x2A\x2A\x2A\x2A\x2A\x0A"
              "***** Press any key *****\n");
    EXPECT_EQ(Script.events, Events{"key"});

    ResetScript();
    // A passed run prints the given message instead, returns 0, and prompts and waits for a key
    // just the same.
    EXPECT_EQ(FinishRun(true, "***** OK *****\n"), 0);
    EXPECT_EQ(Script.console, "***** OK *****\n***** Press any key *****\n");
    EXPECT_EQ(Script.events, Events{"key"});
}

// Every console text decodes from Shift_JIS to what a Japanese console
// shows; a wrong or missing byte in a constant changes the decoded text.
TEST(ConsoleTexts, DecodeToTheirJapaneseText) {
    struct Case {
        std::string sjis;
        const char* shown;
    } cases[] = {
        {MSG_CRC_ERROR, "CRC ERROR(パソコン側で検出)\n"},
        {MSG_BLOCK_NO_ERROR, "BLOCK NO. ERROR(パソコン側で検出)\n"},
        {MSG_CPU_ERROR, "ERROR(CPU側で検出：%s)\n"},
        {MSG_FAILURE_BANNER, "***** エラーです *****\n"},
        {MSG_PRESS_ANY_KEY, "***** Press any key *****\n"},
        {MSG_RESENDING, "***** 再送信中 *****\n"},
        {MSG_WRITE_COMPLETE, "***** 漢字書き込み完了 *****\n"},
        {MSG_FRAME_SIZE_ERROR, "FRAME SIZE ERROR(パソコン側で検出)\n"},
        {MSG_PORT_ERROR, "PORT ERROR(パソコン側で検出)\n"},
        {MSG_COMMAND_NO_ERROR, "COMMAND NO. ERROR(パソコン側で検出)\n"},
        {MSG_VERIFY_BANNER, "***** 漢字べりファイ : OK *****\n"},
        {CpuErrorLine("X"), "ERROR(CPU側で検出：X)\n"},
    };
    // ToUtf8 decodes each Shift_JIS constant; CpuErrorLine puts its argument where MSG_CPU_ERROR
    // has %s.
    for (const Case& c : cases) {
        EXPECT_EQ(ToUtf8(c.sjis), c.shown);
    }
}
}  // namespace
