// The in-process board fixture: a fresh store, the board made from fault
// texts, the tool's bytes fed in, and the recorded answers read back.
#include "rules_fixture.h"
#include "temp_folder.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

// Builds the string the scripted ops record for a send, so tests can compare whole events; a frame
// sent in pieces is recorded with " (pieces)" added and will not equal this.
std::string TxEvent(const Bytes& decoded) {
    return "TX " + FormatHex(Stuffed(decoded));
}

void BoardRulesTest::SetUp() {
    // Each test gets its own folder, so every board starts with an empty store; an empty path
    // means the folder could not be made.
    storeDir = testsupport::MakeTempFolder("board-rules");
    ASSERT_NE(storeDir, "");
    // StartBoard fills this Board, and a test that calls StartBoard again makes the same Board
    // value afresh.
    board_ = std::make_unique<Board>();
    ASSERT_NO_FATAL_FAILURE(StartBoard());
}

void BoardRulesTest::TearDown() {
    // Passing an error code keeps remove_all from throwing when the folder cannot be fully
    // removed.
    std::error_code ignored;
    fs::remove_all(storeDir, ignored);
}

void BoardRulesTest::StartBoard(const std::vector<std::string>& faults, long serveBytes) {
    std::vector<FaultEntry> entries(faults.size());
    // Every fault text is parsed before the board is made; the first one that fails stops the test
    // with the parser's reason, and no board is made.
    for (size_t i = 0; i < faults.size(); ++i) {
        char why[160] = "";
        ASSERT_TRUE(ParseFault(faults[i].c_str(), &entries[i], why, sizeof why)) << why;
    }
    BoardSetup setup{storeDir.c_str(), serveBytes, false, nullptr, entries.data(), static_cast<int>(entries.size())};
    const char* why = MakeBoard(board_.get(), setup, ScriptedOps(&line_));
    // MakeBoard returns null on success and a reason text otherwise.
    ASSERT_EQ(why, nullptr) << why;
}

void BoardRulesTest::SendRaw(const Bytes& raw) {
    for (uint8_t b : raw) {
        TakeLineByte(board_.get(), b, 0);
    }
}

void BoardRulesTest::Send(const Bytes& decoded) {
    SendRaw(Stuffed(decoded));
}

std::string BoardRulesTest::NextSent() {
    // The cursor does not move past the end, so ExpectQuiet passes only once every recorded event
    // has been taken.
    return next_ < line_.events.size() ? line_.events[next_++] : std::string();
}

void BoardRulesTest::Expect(const Bytes& decoded) {
    EXPECT_EQ(NextSent(), TxEvent(decoded)) << Report();
}

void BoardRulesTest::ExpectQuiet() {
    EXPECT_EQ(NextSent(), "");
}

std::vector<std::string> BoardRulesTest::TakeEvents() {
    std::vector<std::string> events(line_.events.begin() + static_cast<long>(next_), line_.events.end());
    // The cursor moves to the end, so later calls see only newer events.
    next_ = line_.events.size();
    return events;
}

void BoardRulesTest::PutStoreFile(const std::string& name, const Bytes& bytes) {
    std::ofstream out(storeDir + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good());
}

bool BoardRulesTest::ReadStoreFile(const std::string& name, Bytes* bytes) {
    std::ifstream in(storeDir + "/" + name, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

std::vector<std::string> BoardRulesTest::StoreEntries() {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(storeDir)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, so the names are sorted to compare stably against expected
    // lists.
    std::sort(names.begin(), names.end());
    return names;
}

int BoardRulesTest::EndedSessions() const {
    return ::EndedSessions(*board_);
}

std::string BoardRulesTest::Report() const {
    std::string text;
    for (const std::string& line : line_.report) {
        text += line + "\n";
    }
    return text;
}

Bytes ShortData(uint8_t block) {
    Bytes frame = {FLAG_BYTE, 0x00, 0x03, block, 0, 0, FLAG_BYTE};
    // The FCS is filled in place over the seven bytes, so the frame keeps the literal's length.
    AppendFcs(frame.data(), static_cast<int>(frame.size()));
    return frame;
}
