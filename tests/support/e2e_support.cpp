/*
 * Helpers the end-to-end tests build on. A fixture owns a CpusimProcess, starts it and runs a tool
 * whose COM3 variable points at the board's pseudo-terminal. The frames the tool sent are then
 * read back from the board's transcript. The other helpers build what those runs are compared
 * with: verifier console lines, stuffed frames from the codec, SHA-256 hashes and the host name.
 * Tail and CountLines trim and measure console text.
 */
#include "e2e_support.h"

#include <gcrypt.h>
#include <iconv.h>
#include <unistd.h>

#include <algorithm>

#include "frame_codec.h"
#include "transcript_reader.h"

Bytes PartBytes(const ImagePart& part) {
    return Bytes(part.bytes, part.bytes + part.size);
}

std::string Sha256Hex(const Bytes& bytes) {
    Bytes digest(32);
    // The libgcrypt one-shot hash fills the 32-byte digest, and FormatHex turns it into 64
    // lower-case hex characters.
    gcry_md_hash_buffer(GCRY_MD_SHA256, digest.data(), bytes.data(), bytes.size());
    return FormatHex(digest);
}

std::string ExpectedHostName() {
    // The zeroed buffer and the size - 1 passed to gethostname keep the name NUL-terminated even
    // when it is cut short.
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

void ToolsAgainstBoardTest::StartBoard(const std::vector<std::string>& options) {
    ASSERT_TRUE(board.Start(options)) << board.Error();
}

ToolRun ToolsAgainstBoardTest::Run(const std::string& tool, const std::string& locale,
                                   std::chrono::milliseconds bound) {
    ToolLaunch launch;
    launch.tool = tool;
    launch.arguments = {"3"};
    launch.environment = {"COM3=" + board.PtyPath()};
    launch.locale = locale;
    launch.bound = bound;
    return RunTool(launch);
}

std::vector<Bytes> ToolsAgainstBoardTest::FramesFromTool() {
    std::vector<Bytes> frames;
    for (const auto& entry : testsupport::ReadTranscript(board.TranscriptPath())) {
        // Directions are from the board's side, so RX entries are the bytes it received from the
        // tool.
        if (entry.direction == "RX") {
            frames.push_back(entry.raw);
        }
    }
    return frames;
}

std::string VerifierLines(const ImagePart& part, const Bytes& file) {
    std::string lines;
    for (int k = 1;; ++k) {
        int offset = (k - 1) * BLOCK_SIZE;
        // p is the payload of block k. It drops below BLOCK_SIZE only at the file's end and is 0
        // when the file length is an exact multiple of BLOCK_SIZE.
        int p = std::min(BLOCK_SIZE, static_cast<int>(file.size()) - offset);
        const uint8_t* payload = file.data() + offset;
        // A block is OK when it is the part's bytes at its place and the file
        // ends where the part ends.
        bool ok = offset + p <= part.size && std::equal(payload, payload + p, part.bytes + offset) &&
                  (p == BLOCK_SIZE || offset + p == part.size);
        // An empty last block prints only the command prefix when the file ends exactly at the
        // part's end; otherwise DataLine gives the prefix with "VERIFY : NG". A file of 2 *
        // BLOCK_SIZE bytes thus gives two full lines and then that third one.
        lines += p == 0 && ok ? "(READ) DATA COMMAND --> " : DataLine(static_cast<uint16_t>(k), payload, p, ok);
        if (p < BLOCK_SIZE) {
            return lines;
        }
    }
}

namespace {
Bytes Stuff(uint8_t* frame, int n) {
    // StuffFrame rewrites the buffer in place and returns the stuffed length, which is then copied
    // out.
    return Bytes(frame, frame + StuffFrame(frame, n));
}
}  // namespace

Bytes StuffedAck(uint16_t block) {
    uint8_t frame[FRAME_BUFFER_SIZE];
    return Stuff(frame, BuildAckFrame(frame, block));
}

Bytes StuffedData(uint16_t block, const uint8_t* payload, int p) {
    uint8_t frame[FRAME_BUFFER_SIZE];
    return Stuff(frame, BuildDataFrame(frame, block, payload, p));
}

Bytes StuffedWriteRequest() {
    uint8_t frame[FRAME_BUFFER_SIZE];
    return Stuff(frame, BuildWriteRequest(frame, PART2_FILE_NAME));
}

Bytes StuffedReadRequest(const ImagePart& part) {
    uint8_t frame[FRAME_BUFFER_SIZE];
    return Stuff(frame, BuildReadRequest(frame, part.fileName, part.sizeText));
}

std::string Tail(const std::string& text, int lines) {
    if (text.empty()) {
        return text;
    }
    size_t at = text.size();
    for (int i = 0; i <= lines && at != std::string::npos && at > 0; ++i) {
        at = text.rfind('\n', at - 1);
    }
    return at == std::string::npos ? text : text.substr(at + 1);
}

int CountLines(const std::string& text) {
    int lines = 0;
    for (char c : text) {
        // A last line with no "\n" is not counted.
        lines += c == '\n';
    }
    return lines;
}
