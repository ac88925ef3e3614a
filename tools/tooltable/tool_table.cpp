// The tool table, over the image parts and the tools' own texts.
#include "tool_table.h"

#include "console_texts.h"
#include "verifier_texts.h"
#include "writer_texts.h"

// The lookups return the first match in this order.
const ToolEntry TOOLS[TOOL_COUNT] = {
    {"load", "glyphload2", &IMAGE_PART2, true, MSG_WRITE_COMPLETE},
    {"check2", "glyphcheck2", &IMAGE_PART2, false, MSG_VERIFY_BANNER},
    {"check1", "glyphcheck1", &IMAGE_PART1, false, MSG_VERIFY_BANNER},
};

const ToolEntry* FindToolByStep(const std::string& step) {
    for (const ToolEntry& entry : TOOLS) {
        if (step == entry.step) {
            return &entry;
        }
    }
    return nullptr;
}

const ToolEntry* FindTool(const std::string& tool) {
    for (const ToolEntry& entry : TOOLS) {
        if (tool == entry.tool) {
            return &entry;
        }
    }
    return nullptr;
}

int ToolBlockTotal(const ToolEntry& entry) {
    // The writer shows one more line, for the ACK of its request. From the counts stated for the
    // tools, a part of 68 blocks shows 69 lines for load and 68 for check2.
    return GetImageBlockCount(*entry.part) + (entry.writer ? 1 : 0);
}

std::string FailureConsoleLine(ResultKind kind, const std::string& boardText) {
    std::string line;
    switch (kind) {
        case ResultKind::CRC: line = MSG_CRC_ERROR; break;
        case ResultKind::BLOCK_NUMBER: line = MSG_BLOCK_NO_ERROR; break;
        case ResultKind::COMMAND: line = MSG_COMMAND_NO_ERROR; break;
        case ResultKind::FRAME_SIZE: line = MSG_FRAME_SIZE_ERROR; break;
        case ResultKind::PORT_GONE: line = MSG_PORT_ERROR; break;
        case ResultKind::CPU_ERROR: {
            // The tool prints the text up to its first NUL, as %s does.
            std::string format = MSG_CPU_ERROR;
            size_t at = format.find("%s");
            // The board's text is cut at its first NUL before it goes into the message's "%s".
            line = format.substr(0, at) + boardText.substr(0, boardText.find('\0')) + format.substr(at + 2);
            break;
        }
        case ResultKind::PASSED:
        case ResultKind::VERIFY_NG:
        // These kinds have no fixed line, so an empty string is returned.
        case ResultKind::PORT: break;
    }
    // Drops the '\n' the message texts end with, so callers get the line without its end.
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    return line;
}
