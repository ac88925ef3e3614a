// The fault plan: the table of fault kinds (name, reach, what it does), the
// parsing of --fault, and the per-session count of the answers each fault
// still hits.
#include "fault_plan.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Some faults only make sense against a reading tool.
enum Applies { BOTH, READ_ONLY };

struct FaultKindInfo {
    const char* name;
    FaultKind kind;
    Applies applies;
    // What it does; a line break continues under the text in --help.
    const char* help;
};

// The one description of every kind. BLOCK is the block number of the
// answer the fault hits; "the answer" is the board's regular answer there.
const FaultKindInfo KINDS[] = {
    {"error0", FAULT_ERROR0, BOTH,
     "ERROR block 0, text \"RESEND\", instead of the answer; the block\n"
     "is not taken (a writer sends its frame again)"},
    {"error", FAULT_ERROR, BOTH,
     "ERROR with the answer's block number (65535 for block 0), text\n"
     "\"FAULT\""},
    {"nonul", FAULT_NONUL, BOTH, "ERROR block 0 whose text \"NO NUL\" has no terminating NUL"},
    {"fcs", FAULT_FCS, BOTH, "the answer with a corrupted FCS"},
    {"wrongblock", FAULT_WRONGBLOCK, BOTH, "the answer with block number BLOCK+1"},
    {"repeat", FAULT_REPEAT, BOTH,
     "the answer of the block before again: ACK BLOCK-1 in a write,\n"
     "DATA BLOCK-1 in a read (block 0 with block 1's bytes at 1)"},
    {"unknowncmd", FAULT_UNKNOWNCMD, BOTH, "a valid frame with command 0x0104 before the answer"},
    {"ack", FAULT_ACK, READ_ONLY, "a valid ACK BLOCK frame before the answer"},
    {"garbage", FAULT_GARBAGE, BOTH, "the bytes 55 aa 00 ff 31 32 33 before the answer"},
    {"pieces", FAULT_PIECES, BOTH, "the answer written 3 bytes at a time, 2 ms apart"},
    {"shortdata", FAULT_SHORTDATA, READ_ONLY,
     "instead of the answer, a DATA frame of 7 decoded bytes\n"
     "(7e 00 03 <block low byte> <FCS> 7e, valid FCS) whose command\n"
     "bytes are needlessly escaped so that it is 9 bytes or more"},
    {"shortframe", FAULT_SHORTFRAME, BOTH, "the 5 raw bytes 7e 00 03 <block low byte> 7e before the answer"},
    {"emptydata", FAULT_EMPTYDATA, READ_ONLY, "DATA BLOCK with no payload instead of the answer"},
    {"silence", FAULT_SILENCE, BOTH, "no answer from here until the session ends"},
};

struct Fault {
    const FaultKindInfo* info;
    FaultEntry entry;
    // Per session:
    bool armed;
    bool started;
    long remaining;
};

Fault Faults[MAX_FAULTS];
int FaultCount = 0;
bool WriteSession = false;
char NamesText[256];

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

const FaultKindInfo* FindKind(const char* name, size_t length) {
    for (const FaultKindInfo& info : KINDS) {
        if (std::strlen(info.name) == length && std::strncmp(info.name, name, length) == 0) {
            return &info;
        }
    }
    return nullptr;
}

const FaultKindInfo* KindInfo(FaultKind kind) {
    for (const FaultKindInfo& info : KINDS) {
        if (info.kind == kind) {
            return &info;
        }
    }
    return nullptr;
}
}  // namespace

bool ParseFault(const char* text, FaultEntry* entry, char* error, int errorSize) {
    const char* at = std::strchr(text, '@');
    const FaultKindInfo* info = at ? FindKind(text, static_cast<size_t>(at - text)) : nullptr;
    if (info == nullptr) {
        std::snprintf(error, static_cast<size_t>(errorSize), "unknown fault kind in \"%s\"", text);
        return false;
    }
    FaultEntry parsed{info->kind, 0, 1, 0};
    const char* p = at + 1;
    bool good = ParseNumber(p, &p, 0, 65535, &parsed.block);
    if (good && *p == 'x') {
        good = ParseNumber(p + 1, &p, 1, 1000000, &parsed.count);
    }
    if (good && *p == '/') {
        good = ParseNumber(p + 1, &p, 1, 1000000000, &parsed.session);
    }
    if (!good || *p != '\0') {
        std::snprintf(error, static_cast<size_t>(errorSize),
                      "bad fault \"%s\" (expected KIND@BLOCK[xCOUNT][/SESSION])", text);
        return false;
    }
    *entry = parsed;
    return true;
}

void InitFaultPlan(const FaultEntry* entries, int count) {
    FaultCount = 0;
    for (int i = 0; i < count && i < MAX_FAULTS; ++i) {
        const FaultKindInfo* info = KindInfo(entries[i].kind);
        if (info != nullptr) {
            Faults[FaultCount++] = Fault{info, entries[i], false, false, 0};
        }
    }
    WriteSession = false;
}

void ArmFaults(int sessionNumber, bool writeSession) {
    WriteSession = writeSession;
    for (int i = 0; i < FaultCount; ++i) {
        Fault& f = Faults[i];
        bool direction = f.info->applies == BOTH || !writeSession;
        f.armed = direction && (f.entry.session == 0 || f.entry.session == sessionNumber);
        f.started = false;
        f.remaining = f.entry.count;
    }
}

unsigned TakeFaults(uint16_t block, bool toRequest) {
    unsigned faults = 0;
    for (int i = 0; i < FaultCount; ++i) {
        Fault& f = Faults[i];
        if (!f.armed || f.remaining == 0) {
            continue;
        }
        bool here = f.entry.block == block || (!WriteSession && toRequest && f.entry.block == 0);
        if (f.started || here) {
            f.started = true;
            --f.remaining;
            faults |= f.info->kind;
        }
    }
    return faults;
}

const char* FaultNames(unsigned faults) {
    NamesText[0] = '\0';
    size_t used = 0;
    for (const FaultKindInfo& info : KINDS) {
        if ((faults & info.kind) == 0) {
            continue;
        }
        int n = std::snprintf(NamesText + used, sizeof NamesText - used, "%s%s",
                              used > 0 ? "+" : "", info.name);
        if (n < 0 || used + static_cast<size_t>(n) >= sizeof NamesText) {
            break;
        }
        used += static_cast<size_t>(n);
    }
    return NamesText;
}

void PrintFaultKinds(FILE* out) {
    for (const FaultKindInfo& info : KINDS) {
        std::fprintf(out, "  %-10s  %s", info.name, info.applies == READ_ONLY ? "(read) " : "");
        for (const char* c = info.help; *c != '\0'; ++c) {
            std::fputc(*c, out);
            if (*c == '\n') {
                std::fputs("              ", out);
            }
        }
        std::fputc('\n', out);
    }
}
