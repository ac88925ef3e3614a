// --factory-part1: the board starts holding image part 1 as the factory puts
// it there, whatever its store held before, and leaves part 2 alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "board_fixture.h"
#include "image_part.h"

namespace {

Bytes Part1() {
    return Bytes(IMAGE_PART1.bytes, IMAGE_PART1.bytes + IMAGE_PART1.size);
}

struct StoreBefore {
    const char* name;
    std::optional<Bytes> part1;  // nullopt: no such file
    std::optional<Bytes> part2;
};

class FactoryPart1Test : public BoardProcessTest, public ::testing::WithParamInterface<StoreBefore> {};

TEST_P(FactoryPart1Test, StoreHoldsPart1AndKeepsPart2) {
    const StoreBefore& before = GetParam();
    if (before.part1) {
        ASSERT_TRUE(board.PutStoreFile(PART1_NAME, *before.part1));
    }
    if (before.part2) {
        ASSERT_TRUE(board.PutStoreFile(PART2_NAME, *before.part2));
    }
    ASSERT_NO_FATAL_FAILURE(StartBoard({"--factory-part1", "--sessions", "1"}));
    Bytes part1;
    ASSERT_TRUE(board.ReadStoreFile(PART1_NAME, &part1));
    EXPECT_TRUE(part1 == Part1()) << "part 1 file of " << part1.size() << " bytes";
    Bytes part2;
    EXPECT_EQ(board.ReadStoreFile(PART2_NAME, &part2), before.part2.has_value());
    if (before.part2) {
        EXPECT_TRUE(part2 == *before.part2);
    }
    // And the board serves it: its first block is the part's first 1024 bytes.
    Send(ReadRequest(PART1_NAME, PART1_SIZE_TEXT));
    Expect(DataFrame(1, Slice(Part1(), 0, BLOCK_SIZE)));
    EXPECT_EQ(board.Stop(), 0) << board.Stderr();
}

INSTANTIATE_TEST_SUITE_P(
    Stores, FactoryPart1Test,
    ::testing::Values(StoreBefore{"Empty", std::nullopt, std::nullopt},
                      StoreBefore{"WrongPart1Longer", Pattern(IMAGE_PART1.size + 5000, 3), std::nullopt},
                      StoreBefore{"ShortPart1AndAPart2", Pattern(100, 4), Pattern(69504, 5)},
                      StoreBefore{"EmptyPart1", Bytes{}, Bytes{}}),
    [](const ::testing::TestParamInfo<StoreBefore>& info) { return std::string(info.param.name); });

// A store that cannot take the file: the board does not start, and says why.
TEST(FactoryPart1Failure, EndsWithStatus1AndTheReason) {
    testsupport::CpusimProcess board;
    std::filesystem::create_directory(board.StoreDir() + "/" + PART1_NAME);
    EXPECT_FALSE(board.Start({"--factory-part1"}));
    EXPECT_EQ(board.WaitForExit(WAIT), 1);
    const std::string report = board.Stderr();
    EXPECT_NE(report.find("cpusim: --factory-part1: storing "), std::string::npos) << report;
    EXPECT_NE(report.find(std::string(PART1_NAME) + ": Is a directory"), std::string::npos) << report;
}

}  // namespace
