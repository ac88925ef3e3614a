// glyphstation.exe --serve under Wine: a round on two simulated boards, one
// whose part 1 differs, and the state fetched over loopback from the Linux
// side (Wine's sockets are the host's) names each slot with its verdict; a
// second station is refused the port.
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "child_process.h"
#include "cpusim_process.h"
#include "image_part.h"
#include "served_station.h"
#include "wine_prefix.h"
#include "windows_tool.h"

namespace winetest {
namespace {
using namespace std::chrono_literals;
using nlohmann::json;

TEST(WineServe, TheStateOfARoundOverLoopback) {
    SKIP_WITHOUT_WINE();
    if (access(ToolPath("glyphstation").c_str(), F_OK) != 0) {
        GTEST_SKIP() << ToolPath("glyphstation") << " not built (scripts/build-windows)";
    }
    testsupport::CpusimProcess boards[2];
    std::vector<uint8_t> part1(IMAGE_PART1.bytes, IMAGE_PART1.bytes + IMAGE_PART1.size);
    for (int i = 0; i < 2; ++i) {
        if (i == 1) {
            part1[50 * IMAGE_BLOCK_SIZE + 7] ^= 0x10;  // block 51
        }
        ASSERT_TRUE(boards[i].PutStoreFile(PART1_FILE_NAME, part1));
        ASSERT_TRUE(boards[i].Start({"--link", DosDevicePath(3 + i)})) << boards[i].Error();
    }
    ChildProcess station;
    ASSERT_TRUE(station.Start({Prefix().winePath, ToolPath("glyphstation"), "--again", "--silence", "20", "--job",
                               "check1", "--serve", "0", "3-4"},
                              Prefix().environment))
        << station.Error();
    ASSERT_TRUE(station.WaitForOutput("Enter: next boards on the same ports, q: end", 120s))
        << station.Stdout() << station.Stderr();
    int port = PortSaidIn(station.Stdout());
    ASSERT_GT(port, 0) << station.Stdout();

    HttpAnswer answer = Get(port, "/api/state");
    ASSERT_EQ(answer.status, 200) << station.Stdout() << station.Stderr();
    EXPECT_EQ(answer.contentType, "application/json");
    json state = json::parse(answer.body, nullptr, false);
    ASSERT_TRUE(state.is_object()) << answer.body;
    ASSERT_EQ(state["slots"].size(), 2u) << state.dump(1);
    const struct {
        const char* label;
        const char* state;
        const char* reason;
    } expected[] = {{"COM3", "passed", ""}, {"COM4", "failed", "VERIFY : NG at block 51"}};
    for (size_t i = 0; i < 2; ++i) {
        const json& slot = state["slots"][i];
        EXPECT_EQ(slot["label"], expected[i].label);
        EXPECT_EQ(slot["state"], expected[i].state) << slot.dump();
        EXPECT_EQ(slot["reason"], expected[i].reason) << slot.dump();
    }
    // The page comes too, and a refusal as on Linux.
    EXPECT_EQ(Get(port, "/").contentType, "text/html; charset=utf-8");
    EXPECT_EQ(Get(port, "/nope").status, 404);
    // A second station cannot share the port: a usage error before any board.
    ToolRun second = RunTool("glyphstation", {"--serve", std::to_string(port), "9"});
    EXPECT_EQ(second.status, 2) << second.out << second.err;
    EXPECT_NE(second.err.find("cannot serve on 127.0.0.1:" + std::to_string(port)), std::string::npos) << second.err;

    ASSERT_TRUE(station.SendInput("q\n"));
    station.CloseInput();
    int status = station.WaitForExit(60s);
    if (status == STILL_RUNNING) {
        station.KillGroup();
    }
    EXPECT_EQ(status, 1) << station.Stdout() << station.Stderr();
}

}  // namespace
}  // namespace winetest
