// Faults the board injects into its answers, chosen on the command line as
// KIND@BLOCK[xCOUNT][/SESSION]. Each kind is one row of the table in
// fault_plan.cpp carrying its own facts: what it does to the answer, what it
// sends, which wins over which, whether a writer's block is still taken.
// --help, the answer (board_answer.cpp) and the session read the same row.
//
// BLOCK names the board's regular answer by the block number it carries:
// ACK BLOCK in a write (0 answers the WRITE request), DATA BLOCK in a read
// (1 answers the READ request; 0 means the same answer). From that answer on
// the fault hits COUNT answers in a row (default 1); answers repeated after
// an ERROR with block number 0 count too. Without /SESSION a fault is armed
// anew in every session, with it only in session number SESSION (from 1).
#pragma once

#include <cstdint>
#include <cstdio>

enum FaultKind : unsigned {
    FAULT_ERROR0 = 1u << 0,
    FAULT_ERROR = 1u << 1,
    FAULT_NONUL = 1u << 2,
    FAULT_FCS = 1u << 3,
    FAULT_WRONGBLOCK = 1u << 4,
    FAULT_REPEAT = 1u << 5,
    FAULT_UNKNOWNCMD = 1u << 6,
    FAULT_ACK = 1u << 7,
    FAULT_GARBAGE = 1u << 8,
    FAULT_PIECES = 1u << 9,
    FAULT_SHORTDATA = 1u << 10,
    FAULT_SHORTFRAME = 1u << 11,
    FAULT_EMPTYDATA = 1u << 12,
    FAULT_SILENCE = 1u << 13,
};

// How an answer ends for the tool.
enum AnswerOutcome {
    ANSWER_TAKEN,       // the regular answer went out; the exchange goes on
    ANSWER_RESEND,      // an ERROR with block number 0 went out instead
    ANSWER_TOOL_STOPS,  // what went out ends the tool's run
    ANSWER_SILENT,      // nothing went out, nor will until the session ends
};

// What a kind does to the answer it hits.
enum FaultAct {
    ACT_SILENCE,  // nothing goes out, from here until the session ends
    ACT_BEFORE,   // its frame or bytes go out before the answer
    ACT_INSTEAD,  // its frame goes out instead of the answer
    ACT_ALTER,    // the answer goes out altered
    ACT_PIECES,   // everything sent goes out in pieces
};

// The frame or bytes a kind sends, or how it alters the answer.
enum FaultSends {
    SENDS_NOTHING,
    SENDS_BYTES,          // `bytes` as they are, outside any frame
    SENDS_SHORT_FRAME,    // 7e 00 03 <block low byte> 7e
    SENDS_COMMAND_FRAME,  // an 8-byte frame with command `command`
    SENDS_ACK_FRAME,      // ACK BLOCK
    SENDS_ERROR0,         // ERROR block 0 with `text`, NUL-ended
    SENDS_ERROR0_NO_NUL,  // ERROR block 0 with `text` and no NUL
    SENDS_ERROR,          // ERROR with the answer's block number and `text`
    SENDS_SHORT_DATA,     // DATA frame of 7 decoded bytes, needlessly escaped
    SENDS_EMPTY_DATA,     // DATA BLOCK with no payload
    SENDS_PREVIOUS,       // the answer of the block before
    SENDS_WRONG_BLOCK,    // the answer renumbered BLOCK+1 (regular shape only)
    SENDS_BAD_FCS,        // the answer with its FCS spoilt
};

enum FaultApplies { APPLIES_BOTH, APPLIES_READ_ONLY };

struct FaultKindInfo {
    const char* name;
    FaultKind kind;
    FaultApplies applies;
    FaultAct act;
    FaultSends sends;
    // Among the kinds with the same act, the lower rank goes first (before)
    // or wins (instead).
    int rank;
    const char* text;      // SENDS_ERROR*: the ERROR text
    const uint8_t* bytes;  // SENDS_BYTES
    int byteCount;
    uint16_t command;  // SENDS_COMMAND_FRAME
    // The outcome when this kind decides the answer.
    AnswerOutcome outcome;
    // A writer's DATA block whose answer this kind hits is still kept.
    bool blockTaken;
    // What it does, for --help: a printf format taking the row's `text`, or
    // the hex of its bytes, or its command, as one %s; a line break
    // continues under the text.
    const char* help;
};

extern const FaultKindInfo FAULT_KINDS[];
extern const int FAULT_KIND_COUNT;

constexpr int MAX_FAULTS = 64;

// One --fault as parsed: which kind, from which answer, how often, where.
struct FaultEntry {
    FaultKind kind;
    long block;
    long count;
    long session;  // 0: every session
};

struct PlannedFault {
    const FaultKindInfo* info;
    FaultEntry entry;
    // Per session:
    bool armed;
    bool started;
    long remaining;
};

struct FaultPlan {
    PlannedFault faults[MAX_FAULTS];
    int count;
    bool writeSession;
};

// Parses one --fault argument; on failure writes why into error.
bool ParseFault(const char* text, FaultEntry* entry, char* error, int errorSize);
// Makes these faults the plan, replacing any before.
void MakeFaultPlan(FaultPlan* plan, const FaultEntry* entries, int count);
// Re-arms the faults that apply to this session.
void ArmFaults(FaultPlan* plan, int sessionNumber, bool writeSession);
// The faults that hit the regular answer carrying block number `block`
// (toRequest: it answers the request). Consumes them.
unsigned TakeFaults(FaultPlan* plan, uint16_t block, bool toRequest);
// True when every fault in the set leaves a writer's block taken.
bool FaultsTakeBlock(unsigned faults);
// The row of a kind.
const FaultKindInfo& FaultKindRow(FaultKind kind);
// Names of the faults in a set, e.g. "fcs+pieces", into out.
const char* FaultNames(unsigned faults, char* out, int capacity);
// The kinds and what each does, as --help shows them.
void PrintFaultKinds(FILE* out);
