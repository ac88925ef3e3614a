// What the end-to-end tests share: a board with the tools pointed at it,
// the console text a run is expected to show, the image parts with their
// hashes, and the host name the station's records carry.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_lines.h"
#include "console_texts.h"
#include "cpusim_process.h"
#include "image_part.h"
#include "shift_jis.h"
#include "tool_process.h"
#include "verifier_texts.h"
#include "writer_texts.h"

using Bytes = std::vector<uint8_t>;

// How a tool's console ends, the key awaited: the part written, the part
// verified, or the run failed. Inline, so that a test's tables made at start-up
// find them made.
inline const std::string WRITTEN_END = std::string(MSG_WRITE_COMPLETE) + MSG_PRESS_ANY_KEY;
inline const std::string VERIFIED_END = std::string(MSG_VERIFY_BANNER) + MSG_PRESS_ANY_KEY;
inline const std::string FAILURE_END = std::string(MSG_FAILURE_BANNER) + MSG_PRESS_ANY_KEY;

Bytes PartBytes(const ImagePart& part);
// SHA-256 of the bytes as lower-case hex, as the station's record names a part.
std::string Sha256Hex(const Bytes& bytes);
// This machine's host name, as the station's record names the station.
std::string ExpectedHostName();

// A board started with the given extra options; its store can be filled first.
class ToolsAgainstBoardTest : public testing::Test {
protected:
    // Starts the board; a failure to start fails the test.
    void StartBoard(const std::vector<std::string>& options = {});
    // Runs a tool on COM3, which names the board's pseudo-terminal.
    ToolRun Run(const std::string& tool, const std::string& locale = "C",
                std::chrono::milliseconds bound = std::chrono::seconds(30));
    // The frames the tool sent, raw as on the line, from the board's transcript.
    std::vector<Bytes> FramesFromTool();

    testsupport::CpusimProcess board;
};

// The lines of a verifier reading `file` as the board serves it, against
// `part` (the verdict banner not included).
std::string VerifierLines(const ImagePart& part, const Bytes& file);
// The stuffed frames a tool sends, built with the codec.
Bytes StuffedAck(uint16_t block);
Bytes StuffedData(uint16_t block, const uint8_t* payload, int p);
Bytes StuffedWriteRequest();
Bytes StuffedReadRequest(const ImagePart& part);
// The last lines of a console text, from the n-th line from the end.
std::string Tail(const std::string& text, int lines);
// The count of "\n" line ends.
int CountLines(const std::string& text);
