// glyphstation.exe under Wine with the three Windows tools beside it, driving
// simulated boards at once: one healthy, one whose part 1 differs, and one
// port with nothing behind it, which must come back as "no port" at once
// rather than wait on a message box.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "child_process.h"
#include "cpusim_process.h"
#include "image_part.h"
#include "wine_prefix.h"

namespace winetest {
namespace {

using Bytes = std::vector<uint8_t>;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class WineStation : public ::testing::Test {
protected:
    void SetUp() override { SKIP_WITHOUT_WINE(); }

    void StartBoard(testsupport::CpusimProcess* board, int port, const Bytes& part1) {
        ASSERT_TRUE(board->PutStoreFile(PART1_FILE_NAME, part1));
        ASSERT_TRUE(board->Start({"--link", DosDevicePath(port)})) << board->Error();
    }
};

TEST_F(WineStation, ThreeBoardsOneWithoutAPort) {
    if (access(ToolPath("glyphstation").c_str(), F_OK) != 0) {
        GTEST_SKIP() << ToolPath("glyphstation") << " not built (scripts/build-windows)";
    }
    testsupport::CpusimProcess healthy;
    testsupport::CpusimProcess differing;
    Bytes part1(IMAGE_PART1.bytes, IMAGE_PART1.bytes + IMAGE_PART1.size);
    StartBoard(&healthy, 3, part1);
    part1[50 * IMAGE_BLOCK_SIZE + 7] ^= 0x10;  // block 51
    StartBoard(&differing, 4, part1);
    unlink(DosDevicePath(5).c_str());  // COM5: no device at all

    char dir[] = "/tmp/wine-station-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string log = std::string(dir) + "/records.jsonl";
    ChildProcess station;
    ASSERT_TRUE(station.Start({Prefix().winePath, ToolPath("glyphstation"), "--silence", "20", "--log", "Z:" + log,
                               "3-5"},
                              Prefix().environment))
        << station.Error();
    station.CloseInput();
    int status = station.WaitForExit(std::chrono::seconds(120));
    if (status == STILL_RUNNING) {
        station.KillGroup();
    }
    std::string out = station.Stdout();
    ASSERT_EQ(status, 1) << out << station.Stderr();

    // Plain lines: the output is a file, not a console.
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    EXPECT_NE(out.find("COM5 glyphload2 no port, 0 blocks: COM5: CreateFile Error"), std::string::npos) << out;
    EXPECT_NE(out.find("COM3  passed "), std::string::npos) << out;
    EXPECT_NE(out.find("  glyphcheck1  VERIFY : NG at block 51"), std::string::npos) << out;
    EXPECT_NE(out.find("1 passed, 1 failed, 1 no port"), std::string::npos) << out;

    std::string records = ReadText(log);
    const char* const expected[] = {
        "\"port\":\"3\",\"device\":\"COM3\",\"try\":1,\"result\":\"passed\"",
        "\"port\":\"4\",\"device\":\"COM4\",\"try\":1,\"result\":\"failed\"",
        "{\"tool\":\"glyphcheck1\",\"outcome\":\"failed\",\"blocks\":118,\"reason\":\"VERIFY : NG at block 51\"}",
        "\"port\":\"5\",\"device\":\"COM5\",\"try\":1,\"result\":\"failed\"",
        "{\"tool\":\"glyphload2\",\"outcome\":\"no port\",\"blocks\":0,\"reason\":\"COM5: CreateFile Error\"}",
    };
    for (const char* text : expected) {
        EXPECT_NE(records.find(text), std::string::npos) << text << "\n" << records;
    }
    EXPECT_EQ(std::count(records.begin(), records.end(), '\n'), 3) << records;
    Bytes stored;
    ASSERT_TRUE(healthy.ReadStoreFile(PART2_FILE_NAME, &stored));
    EXPECT_TRUE(stored == Bytes(IMAGE_PART2.bytes, IMAGE_PART2.bytes + IMAGE_PART2.size));
}

}  // namespace
}  // namespace winetest
