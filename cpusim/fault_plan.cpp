// The fault plan: the table of fault kinds with their facts, the parsing of
// --fault, and the per-session count of the answers each fault still hits.
#include "fault_plan.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "board.h"
#include "board_answer.h"

namespace {
// These bytes go out raw for the garbage row. The row takes its byteCount from sizeof, so the
// help's {bytes} listing follows any edit here.
const uint8_t GARBAGE[] = {0x55, 0xAA, 0x00, 0xFF, 0x31, 0x32, 0x33};
}  // namespace

// The one description of every kind, in the order --help lists them. BLOCK
// is the block number of the answer the fault hits; "the answer" is the
// board's regular answer there. In help texts, {text}, {bytes} and
// {command} stand for the row's own, {refusal} for REFUSAL_BLOCK, {pieces}
// and {pause} for PIECE_BYTES and PIECE_PAUSE_MS (the defaults).
const FaultKindInfo FAULT_KINDS[] = {
    {"error0", FAULT_ERROR0, APPLIES_BOTH, ACT_INSTEAD, SENDS_ERROR0, 1, "RESEND", nullptr, 0, 0, ANSWER_RESEND, false,
     "ERROR block 0, text \"{text}\", instead of the answer; the block\n"
     "is not taken (a writer sends its frame again)"},
    {"error", FAULT_ERROR, APPLIES_BOTH, ACT_INSTEAD, SENDS_ERROR, 3, "FAULT", nullptr, 0, 0, ANSWER_TOOL_STOPS, false,
     "ERROR with the answer's block number ({refusal} for block 0), text\n"
     "\"{text}\""},
    {"nonul", FAULT_NONUL, APPLIES_BOTH, ACT_INSTEAD, SENDS_ERROR0_NO_NUL, 2, "NO NUL", nullptr, 0, 0, ANSWER_RESEND,
     false, "ERROR block 0 whose text \"{text}\" has no terminating NUL"},
    {"fcs", FAULT_FCS, APPLIES_BOTH, ACT_ALTER, SENDS_BAD_FCS, 2, nullptr, nullptr, 0, 0, ANSWER_TOOL_STOPS, true,
     "the answer with a corrupted FCS"},
    {"wrongblock", FAULT_WRONGBLOCK, APPLIES_BOTH, ACT_ALTER, SENDS_WRONG_BLOCK, 1, nullptr, nullptr, 0, 0,
     ANSWER_TOOL_STOPS, true, "the answer with block number BLOCK+1"},
    {"repeat", FAULT_REPEAT, APPLIES_BOTH, ACT_INSTEAD, SENDS_PREVIOUS, 6, nullptr, nullptr, 0, 0, ANSWER_TOOL_STOPS,
     true,
     "the answer of the block before again: ACK BLOCK-1 in a write,\n"
     "DATA BLOCK-1 in a read (block 0 with block 1's bytes at 1)"},
    {"unknowncmd", FAULT_UNKNOWNCMD, APPLIES_BOTH, ACT_BEFORE, SENDS_COMMAND_FRAME, 3, nullptr, nullptr, 0, 0x0104,
     ANSWER_TAKEN, true, "a valid frame with command {command} before the answer"},
    {"ack", FAULT_ACK, APPLIES_READ_ONLY, ACT_BEFORE, SENDS_ACK_FRAME, 4, nullptr, nullptr, 0, 0, ANSWER_TAKEN, true,
     "a valid ACK BLOCK frame before the answer"},
    {"garbage", FAULT_GARBAGE, APPLIES_BOTH, ACT_BEFORE, SENDS_BYTES, 1, nullptr, GARBAGE, sizeof GARBAGE, 0,
     ANSWER_TAKEN, true, "the bytes {bytes} before the answer"},
    {"pieces", FAULT_PIECES, APPLIES_BOTH, ACT_PIECES, SENDS_NOTHING, 1, nullptr, nullptr, 0, 0, ANSWER_TAKEN, true,
     "the answer written {pieces} bytes at a time, {pause} ms apart (see\n"
     "--piece-bytes and --piece-pause)"},
    {"shortdata", FAULT_SHORTDATA, APPLIES_READ_ONLY, ACT_INSTEAD, SENDS_SHORT_DATA, 4, nullptr, nullptr, 0, 0,
     ANSWER_TOOL_STOPS, true,
     "instead of the answer, a DATA frame of 7 decoded bytes\n"
     "(7e 00 03 <block low byte> <FCS> 7e, valid FCS) whose command\n"
     "bytes are needlessly escaped so that it is 9 bytes or more"},
    {"shortframe", FAULT_SHORTFRAME, APPLIES_BOTH, ACT_BEFORE, SENDS_SHORT_FRAME, 2, nullptr, nullptr, 0, 0,
     ANSWER_TAKEN, true, "the 5 raw bytes 7e 00 03 <block low byte> 7e before the answer"},
    {"emptydata", FAULT_EMPTYDATA, APPLIES_READ_ONLY, ACT_INSTEAD, SENDS_EMPTY_DATA, 5, nullptr, nullptr, 0, 0,
     ANSWER_TOOL_STOPS, true, "DATA BLOCK with no payload instead of the answer"},
    {"silence", FAULT_SILENCE, APPLIES_BOTH, ACT_SILENCE, SENDS_NOTHING, 1, nullptr, nullptr, 0, 0, ANSWER_SILENT,
     false, "no answer from here until the session ends"},
};
// Derived from the array size, so adding a row needs no other change.
const int FAULT_KIND_COUNT = sizeof FAULT_KINDS / sizeof FAULT_KINDS[0];

namespace {
// A leading digit is required because strtol would also skip spaces and accept a sign. On failure
// neither *value nor *end changes. Example: "7x3" yields 7 with *end pointing at 'x'.
bool ParseNumber(const char* text, const char** end, long low, long high, long* value) {
    if (*text < '0' || *text > '9') {
        return false;
    }
    errno = 0;
    char* stop = nullptr;
    long v = std::strtol(text, &stop, 10);
    if (errno != 0 || v < low || v > high) {
        return false;
    }
    *value = v;
    *end = stop;
    return true;
}

// Compares the full length, so the slice "error" matches only the row "error" and never the prefix
// of "error0". The name need not be NUL-terminated.
const FaultKindInfo* FindKind(const char* name, size_t length) {
    for (const FaultKindInfo& info : FAULT_KINDS) {
        if (std::strlen(info.name) == length && std::strncmp(info.name, name, length) == 0) {
            return &info;
        }
    }
    return nullptr;
}

// One {placeholder} of a help text, filled from the row.
void PrintPlaceholder(const FaultKindInfo& info, const char* name, size_t length, FILE* out) {
    // Matches the placeholder slice exactly. An unknown word inside braces prints nothing.
    auto is = [&](const char* word) { return std::strlen(word) == length && std::strncmp(word, name, length) == 0; };
    if (is("text")) {
        std::fputs(info.text, out);
    } else if (is("bytes")) {
        for (int i = 0; i < info.byteCount; ++i) {
            std::fprintf(out, "%s%02x", i > 0 ? " " : "", info.bytes[i]);
        }
    } else if (is("command")) {
        std::fprintf(out, "0x%04x", info.command);
    } else if (is("refusal")) {
        std::fprintf(out, "%u", REFUSAL_BLOCK);
    } else if (is("pieces")) {
        std::fprintf(out, "%d", PIECE_BYTES);
    } else if (is("pause")) {
        std::fprintf(out, "%d", PIECE_PAUSE_MS);
    }
}
}  // namespace

// Linear search over the table. The fallback to row 0 still returns a valid reference for any
// value outside the enum.
const FaultKindInfo& FaultKindRow(FaultKind kind) {
    for (const FaultKindInfo& info : FAULT_KINDS) {
        if (info.kind == kind) {
            return info;
        }
    }
    return FAULT_KINDS[0];  // every FaultKind has its row
}

// Example: "fcs@5x2/3" gives fcs at block 5, twice, in session 3 only. The parts must come in that
// order: "fcs@5/3x2" fails because 'x' is left after the session number. Text without '@' is
// reported as an unknown kind.
bool ParseFault(const char* text, FaultEntry* entry, char* error, int errorSize) {
    const char* at = std::strchr(text, '@');
    const FaultKindInfo* info = at ? FindKind(text, static_cast<size_t>(at - text)) : nullptr;
    if (info == nullptr) {
        std::snprintf(error, static_cast<size_t>(errorSize), "unknown fault kind in \"%s\"", text);
        return false;
    }
    // Defaults: block 0, a count of 1 and session 0, meaning every session.
    FaultEntry parsed{info->kind, 0, 1, 0};
    const char* p = at + 1;
    // The block range 0..65535 matches the uint16_t block numbers that TakeFaults compares
    // against.
    bool good = ParseNumber(p, &p, 0, 65535, &parsed.block);
    if (good && *p == 'x') {
        good = ParseNumber(p + 1, &p, 1, 1000000, &parsed.count);
    }
    if (good && *p == '/') {
        good = ParseNumber(p + 1, &p, 1, 1000000000, &parsed.session);
    }
    if (!good || *p != '\0') {
        std::snprintf(error, static_cast<size_t>(errorSize), "bad fault \"%s\" (expected KIND@BLOCK[xCOUNT][/SESSION])",
                      text);
        return false;
    }
    *entry = parsed;
    return true;
}

// Keeps at most the first MAX_FAULTS (64) entries. Every fault starts unarmed, so ArmFaults must
// run at each session's start before TakeFaults.
void MakeFaultPlan(FaultPlan* plan, const FaultEntry* entries, int count) {
    plan->count = 0;
    for (int i = 0; i < count && i < MAX_FAULTS; ++i) {
        plan->faults[plan->count++] = PlannedFault{&FaultKindRow(entries[i].kind), entries[i], false, false, 0};
    }
    plan->writeSession = false;
}

// A read-only kind is armed only in read sessions, and a /SESSION entry only in that session.
// `remaining` and `started` are reset each time, so every session counts from the beginning again.
void ArmFaults(FaultPlan* plan, int sessionNumber, bool writeSession) {
    plan->writeSession = writeSession;
    for (int i = 0; i < plan->count; ++i) {
        PlannedFault& f = plan->faults[i];
        bool direction = f.info->applies == APPLIES_BOTH || !writeSession;
        f.armed = direction && (f.entry.session == 0 || f.entry.session == sessionNumber);
        f.started = false;
        f.remaining = f.entry.count;
    }
}

// Once its block is reached, a fault keeps hitting every later answer, whatever its number, until
// `remaining` reaches 0. Example: fcs@3x2 in a write hits ACK 3 and then the next answer. In a
// read, block 0 also matches the answer to the request. The result ORs the kinds, so two entries
// of one kind give one bit.
unsigned TakeFaults(FaultPlan* plan, uint16_t block, bool toRequest) {
    unsigned faults = 0;
    for (int i = 0; i < plan->count; ++i) {
        PlannedFault& f = plan->faults[i];
        if (!f.armed || f.remaining == 0) {
            continue;
        }
        bool here = f.entry.block == block || (!plan->writeSession && toRequest && f.entry.block == 0);
        if (f.started || here) {
            f.started = true;
            --f.remaining;
            faults |= f.info->kind;
        }
    }
    return faults;
}

// An empty set gives true. A single kind whose row has blockTaken false makes the whole set false.
bool FaultsTakeBlock(unsigned faults) {
    for (const FaultKindInfo& info : FAULT_KINDS) {
        if ((faults & info.kind) != 0 && !info.blockTaken) {
            return false;
        }
    }
    return true;
}

// Joins the names with "+" in table order, e.g. {fcs, pieces} becomes "fcs+pieces". A name that
// would not fit ends the list, leaving the names already written NUL-terminated.
const char* FaultNames(unsigned faults, char* out, int capacity) {
    out[0] = '\0';
    size_t used = 0;
    size_t room = static_cast<size_t>(capacity);
    for (const FaultKindInfo& info : FAULT_KINDS) {
        if ((faults & info.kind) == 0) {
            continue;
        }
        int n = std::snprintf(out + used, room - used, "%s%s", used > 0 ? "+" : "", info.name);
        if (n < 0 || used + static_cast<size_t>(n) >= room) {
            break;
        }
        used += static_cast<size_t>(n);
    }
    return out;
}

// Each line is two spaces, the name padded to 10, and two more spaces. That makes the 14-space
// indent after each newline line continuation lines up under the text. A '{' with no closing '}'
// prints as it is.
void PrintFaultKinds(FILE* out) {
    for (const FaultKindInfo& info : FAULT_KINDS) {
        std::fprintf(out, "  %-10s  %s", info.name, info.applies == APPLIES_READ_ONLY ? "(read) " : "");
        for (const char* c = info.help; *c != '\0'; ++c) {
            const char* close = *c == '{' ? std::strchr(c, '}') : nullptr;
            if (close != nullptr) {
                PrintPlaceholder(info, c + 1, static_cast<size_t>(close - c - 1), out);
                c = close;
                continue;
            }
            std::fputc(*c, out);
            if (*c == '\n') {
                std::fputs("              ", out);
            }
        }
        std::fputc('\n', out);
    }
}
