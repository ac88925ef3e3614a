// The board's command line: --help, and each option checked into SimOptions.
#include "options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

#include "adapter_hold.h"
#include "board.h"
#include "board_answer.h"
#include "board_port.h"
#include "board_store.h"

namespace {
// An ERROR text the board's own are like: short; an ERROR frame holds far more.
constexpr int MAX_MISSING_TEXT_BYTES = 64;

// The help, in parts: the board's port says what it opens and adds its own
// options; the names, texts and limits come from where they are defined,
// as {file0}, {file1}, {maxbytes}, {refusal} and the {E_...} texts.
const char USAGE_START[] =
    "Usage: cpusim [OPTION]...\n"
    "Simulated CPU board at the far end of the tools' serial line. ";

// Printed between the port's own intro (BOARD_PORT_INTRO) and its own options
// (BOARD_PORT_OPTIONS), in the order ParseOptions prints the parts; the words in braces are filled
// in by PrintHelp.
const char USAGE_STORE[] =
    "\n"
    "  --store DIR         directory holding the board's files \"{file0}\" and\n"
    "                      \"{file1}\" (default: the current directory); a\n"
    "                      written file replaces the old one atomically\n"
    "  --factory-part1     start as a board comes from the factory: put image\n"
    "                      part 1 into the store as \"{file0}\" (replacing one\n"
    "                      there), so that glyphcheck1 passes; \"{file1}\" is\n"
    "                      left as it is\n";

// Printed after the port's options. It ends on "Fault kinds:" because PrintFaultKinds writes the
// list of kinds next, and USAGE_END follows that list.
const char USAGE_REST[] =
    "  --boards N          serve N boards, 1 to {maxboards}, from this one process\n"
    "                      (default: one board, in DIR): board K (from 1) keeps\n"
    "                      its files in DIR/K under --store, answers on a line of\n"
    "                      its own, printed as line K on standard output, and says\n"
    "                      \"board K:\" before its lines on standard error; one\n"
    "                      timer paces them all. Not with --link, --port or --log\n"
    "  --sessions N        exit after N sessions have ended (default: no limit);\n"
    "                      with --boards, once every board has served N\n"
    "  --missing-text TEXT answer a read of a file the store lacks with ERROR TEXT,\n"
    "                      1 to {maxtext} bytes (default \"{E_NOT_FOUND}\"), as boards word\n"
    "                      it each their own way\n"
    "  --fault FAULT       inject a fault into the board's answers; repeatable.\n"
    "                      FAULT is KIND@BLOCK, KIND@BLOCKxCOUNT, either followed by\n"
    "                      /SESSION to limit it to that session (from 1)\n"
    "  --serve-bytes N     serve READ requests N bytes of the file: cut short, or\n"
    "                      filled up with zero bytes (at most {maxbytes})\n"
    "  --noise RATE        damage bytes on the line with probability RATE (0 to 1)\n"
    "                      each: flip one bit, drop the byte, or insert a random byte\n"
    "  --seed S            seed of the noise (default 1); equal seeds, equal noise\n"
    "  --noise-dir DIR     tx (board to tool, the default), rx (tool to board) or both\n"
    "  --baud RATE         pace the line at RATE baud, 10 bit times per byte, both\n"
    "                      ways (default: unpaced)\n"
    "  --adapter-latency MS  hold the board's bytes on their way to the tool as a\n"
    "                      USB serial adapter does: until {packet} are waiting or its\n"
    "                      latency timer of MS milliseconds (1 to 255) runs out,\n"
    "                      counted from the last packet it handed over (default: no\n"
    "                      adapter)\n"
    "  --slice-bytes N     with --baud, write N bytes at a time, 1 to {maxpiece}\n"
    "                      (default: a millisecond of line time), as an adapter\n"
    "                      hands over a packet of them\n"
    "  --piece-bytes N     an answer in pieces (fault pieces) goes out N bytes a\n"
    "                      piece, 1 to {maxpiece} (default {pieces})\n"
    "  --piece-pause MS    and MS milliseconds apart, 0 to {maxpause} (default {pause})\n"
    "  --log FILE          transcript of every frame, one line each, flushed per line:\n"
    "                        <DIR> first=<sec.usec> last=<sec.usec> raw=<n> <hex>\n"
    "                      DIR is RX (tool to board) or TX (board to tool); RXJUNK and\n"
    "                      TXJUNK carry bytes outside frames; times are\n"
    "                      CLOCK_MONOTONIC: for RX the arrival of the first and last\n"
    "                      byte (paced, with --baud), for TX the start and end of the\n"
    "                      write; hex is the raw line bytes, noise included\n"
    "  --verbose           one line on standard error per frame, besides the line per\n"
    "                      session\n"
    "  --help              this text\n"
    "\n"
    "BLOCK names the board's regular answer by its block number: ACK BLOCK in a\n"
    "write (0 answers the WRITE request), DATA BLOCK in a read (1, or 0, answers\n"
    "the READ request). The fault hits COUNT answers in a row from there\n"
    "(default 1), repeats after an ERROR with block number 0 included.\n"
    "Fault kinds:\n";

// After the fault kinds, which come from the fault plan's table.
const char USAGE_END[] =
    "Errors of the board's own: a frame failing the FCS check gets ERROR block 0\n"
    "\"{E_FCS}\"; an unexpected block \"{E_BLOCK}\", command \"{E_COMMAND}\", block\n"
    "length \"{E_LENGTH}\", file \"{E_NAME}\", \"{E_NOT_FOUND}\",\n"
    "\"{E_TOO_LARGE}\", \"{E_READ}\", \"{E_WRITE}\", request length \"{E_REQUEST}\", a\n"
    "frame with no session \"{E_NO_SESSION}\"; these carry the block awaited, or {refusal}.\n"
    "\n"
    "Exit status: 0 after a clean end, 1 when the line cannot be set up or\n"
    "fails, 2 for a bad command line.\n";

// A placeholder name, written in the help between braces, and the text printed in its place.
struct HelpWord {
    const char* name;
    const char* text;
};

// Prints a help part with its {words} filled in.
void PrintHelp(const char* text) {
    // The numeric limits are formatted into local buffers on every call. The table below points
    // into them, so it is only valid during this call.
    char maxBytes[24];
    char refusal[8];
    char packet[8];
    std::snprintf(packet, sizeof packet, "%d", ADAPTER_PACKET_BYTES);
    char maxPiece[16];
    char pieces[16];
    char maxPause[16];
    char pause[16];
    char maxText[16];
    char maxBoards[16];
    std::snprintf(maxBoards, sizeof maxBoards, "%d", MAX_BOARD_PORTS);
    std::snprintf(maxText, sizeof maxText, "%d", MAX_MISSING_TEXT_BYTES);
    std::snprintf(maxBytes, sizeof maxBytes, "%ld", MAX_FILE_BYTES);
    std::snprintf(refusal, sizeof refusal, "%u", REFUSAL_BLOCK);
    std::snprintf(maxPiece, sizeof maxPiece, "%d", MAX_PIECE_BYTES);
    std::snprintf(pieces, sizeof pieces, "%d", PIECE_BYTES);
    std::snprintf(maxPause, sizeof maxPause, "%d", MAX_PIECE_PAUSE_MS);
    std::snprintf(pause, sizeof pause, "%d", PIECE_PAUSE_MS);
    // Names are matched exactly against the text between braces. Two names that share a prefix,
    // such as "pause" and "maxpause", cannot be confused.
    const HelpWord words[] = {
        {"file0", BOARD_FILE_NAMES[0]},
        {"file1", BOARD_FILE_NAMES[1]},
        {"maxbytes", maxBytes},
        {"refusal", refusal},
        {"packet", packet},
        {"maxpiece", maxPiece},
        {"pieces", pieces},
        {"maxpause", maxPause},
        {"pause", pause},
        {"maxtext", maxText},
        {"maxboards", maxBoards},
        {"E_FCS", TEXT_FCS_NG},
        {"E_BLOCK", TEXT_BLOCK_NG},
        {"E_COMMAND", TEXT_COMMAND_NG},
        {"E_LENGTH", TEXT_LENGTH_NG},
        {"E_NAME", TEXT_NAME_NG},
        {"E_NOT_FOUND", TEXT_NOT_FOUND},
        {"E_TOO_LARGE", TEXT_TOO_LARGE},
        {"E_READ", TEXT_READ_NG},
        {"E_WRITE", TEXT_WRITE_NG},
        {"E_REQUEST", TEXT_REQUEST_NG},
        {"E_NO_SESSION", TEXT_NO_SESSION},
    };
    // At a '{', close is the next '}' after it. If the text in between is a known name, the name's
    // text is printed and c jumps to the '}', so the loop's ++c resumes after it. Otherwise the
    // '{' is printed as it stands, so an unknown {word} comes out literally. Example: for
    // "{file0}", close - c - 1 is 5, the length of "file0".
    for (const char* c = text; *c != '\0'; ++c) {
        const char* close = *c == '{' ? std::strchr(c, '}') : nullptr;
        const HelpWord* word = nullptr;
        for (const HelpWord& w : words) {
            // The length is compared first, so strncmp over the name's length cannot accept a name
            // that is only a prefix of the braced text.
            if (close != nullptr && std::strlen(w.name) == static_cast<size_t>(close - c - 1) &&
                std::strncmp(w.name, c + 1, std::strlen(w.name)) == 0) {
                word = &w;
            }
        }
        if (word != nullptr) {
            std::fputs(word->text, stdout);
            c = close;
        } else {
            std::fputc(*c, stdout);
        }
    }
}

// The codes run from 1 to 20, so they stay apart from getopt_long's -1 (end of options) and '?'
// (unknown option or missing argument). Each entry of LONG_OPTIONS returns its own code because
// its flag pointer is null.
enum OptionCode {
    OPT_STORE = 1,
    OPT_LINK,
    OPT_PORT,
    OPT_SESSIONS,
    OPT_FAULT,
    OPT_SERVE_BYTES,
    OPT_NOISE,
    OPT_SEED,
    OPT_NOISE_DIR,
    OPT_BAUD,
    OPT_ADAPTER_LATENCY,
    OPT_SLICE_BYTES,
    OPT_PIECE_BYTES,
    OPT_PIECE_PAUSE,
    OPT_LOG,
    OPT_MISSING_TEXT,
    OPT_VERBOSE,
    OPT_FACTORY_PART1,
    OPT_BOARDS,
    OPT_HELP,
};

// The all-zero entry ends the table, as getopt_long requires. With the empty short-option string
// passed below, only these long forms are accepted.
const option LONG_OPTIONS[] = {
    {"store", required_argument, nullptr, OPT_STORE},
    {"link", required_argument, nullptr, OPT_LINK},
    {"port", required_argument, nullptr, OPT_PORT},
    {"sessions", required_argument, nullptr, OPT_SESSIONS},
    {"fault", required_argument, nullptr, OPT_FAULT},
    {"serve-bytes", required_argument, nullptr, OPT_SERVE_BYTES},
    {"noise", required_argument, nullptr, OPT_NOISE},
    {"seed", required_argument, nullptr, OPT_SEED},
    {"noise-dir", required_argument, nullptr, OPT_NOISE_DIR},
    {"baud", required_argument, nullptr, OPT_BAUD},
    {"adapter-latency", required_argument, nullptr, OPT_ADAPTER_LATENCY},
    {"slice-bytes", required_argument, nullptr, OPT_SLICE_BYTES},
    {"piece-bytes", required_argument, nullptr, OPT_PIECE_BYTES},
    {"piece-pause", required_argument, nullptr, OPT_PIECE_PAUSE},
    {"log", required_argument, nullptr, OPT_LOG},
    {"missing-text", required_argument, nullptr, OPT_MISSING_TEXT},
    {"verbose", no_argument, nullptr, OPT_VERBOSE},
    {"factory-part1", no_argument, nullptr, OPT_FACTORY_PART1},
    {"boards", required_argument, nullptr, OPT_BOARDS},
    {"help", no_argument, nullptr, OPT_HELP},
    {nullptr, 0, nullptr, 0},
};

// Returns false so that a caller can report and fail in one statement: return Bad(...).
bool Bad(const char* option, const char* value) {
    std::fprintf(stderr, "cpusim: bad value for --%s: \"%s\" (see --help)\n", option, value);
    return false;
}

// Accepts only a whole, non-empty base-10 number within low to high inclusive. Example: "12x"
// leaves end on 'x' and is refused; "0" with low 1 is refused; an overflow sets errno to ERANGE
// and is refused. Like strtol, it accepts leading blanks and a sign.
bool ParseLong(const char* option, const char* text, long low, long high, long* value) {
    // strtol sets errno only on failure, so it is cleared first to tell this call's overflow from
    // an older error.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (text[0] == '\0' || *end != '\0' || errno != 0 || v < low || v > high) {
        return Bad(option, text);
    }
    *value = v;
    return true;
}

// Stores one option's value and returns true, or prints why the value is bad and returns false.
// String options keep the pointer into argv without copying it.
bool ParseOne(int code, const char* value, SimOptions* options) {
    switch (code) {
        case OPT_STORE: options->storeDirectory = value; return true;
        case OPT_LINK: options->linkPath = value; return true;
        case OPT_PORT: options->portName = value; return true;
        case OPT_LOG: options->logPath = value; return true;
        case OPT_MISSING_TEXT:
            // The limit is in bytes, 1 to MAX_MISSING_TEXT_BYTES. An empty text is refused.
            if (value[0] == '\0' || std::strlen(value) > MAX_MISSING_TEXT_BYTES) {
                return Bad("missing-text", value);
            }
            options->missingText = value;
            return true;
        // A given value is always at least 1, so boards left at 0 means the option was not given;
        // main then serves one board in the store directory itself.
        case OPT_BOARDS: return ParseLong("boards", value, 1, MAX_BOARD_PORTS, &options->boards);
        // Left at 0, sessions means no limit, since main stops on a session count only when
        // sessions is above 0.
        case OPT_SESSIONS: return ParseLong("sessions", value, 1, 1000000000L, &options->sessions);
        case OPT_SERVE_BYTES: return ParseLong("serve-bytes", value, 0, MAX_FILE_BYTES, &options->serveBytes);
        case OPT_BAUD: return ParseLong("baud", value, 50, 4000000L, &options->baud);
        case OPT_ADAPTER_LATENCY: return ParseLong("adapter-latency", value, 1, 255, &options->adapterLatencyMs);
        case OPT_SLICE_BYTES: return ParseLong("slice-bytes", value, 1, MAX_PIECE_BYTES, &options->sliceBytes);
        case OPT_PIECE_BYTES: return ParseLong("piece-bytes", value, 1, MAX_PIECE_BYTES, &options->pieceBytes);
        case OPT_PIECE_PAUSE: return ParseLong("piece-pause", value, 0, MAX_PIECE_PAUSE_MS, &options->piecePauseMs);
        // Once MAX_FAULTS faults are held, a further one is refused with its own reason. Otherwise
        // ParseFault fills the next slot or writes its reason into why. faultCount advances only
        // on success.
        case OPT_FAULT: {
            char why[160];
            if (options->faultCount == MAX_FAULTS) {
                std::snprintf(why, sizeof why, "more than %d faults", MAX_FAULTS);
            } else if (ParseFault(value, &options->faults[options->faultCount], why, sizeof why)) {
                ++options->faultCount;
                return true;
            }
            std::fprintf(stderr, "cpusim: --fault: %s (see --help)\n", why);
            return false;
        }
        case OPT_NOISE: {
            errno = 0;
            char* end = nullptr;
            double rate = std::strtod(value, &end);
            // The negated range test also refuses NaN, which strtod accepts, because every
            // comparison with NaN is false.
            if (value[0] == '\0' || *end != '\0' || errno != 0 || !(rate >= 0.0 && rate <= 1.0)) {
                return Bad("noise", value);
            }
            options->noiseRate = rate;
            return true;
        }
        case OPT_SEED: {
            errno = 0;
            char* end = nullptr;
            // Base 0 takes decimal, 0x hex and leading-0 octal. A leading minus is refused because
            // strtoull would accept it and return the negated value wrapped around.
            unsigned long long seed = std::strtoull(value, &end, 0);
            if (value[0] == '\0' || value[0] == '-' || *end != '\0' || errno != 0) {
                return Bad("seed", value);
            }
            options->seed = seed;
            return true;
        }
        case OPT_NOISE_DIR:
            if (std::strcmp(value, "tx") == 0 || std::strcmp(value, "rx") == 0 || std::strcmp(value, "both") == 0) {
                // The first letter decides: "tx" gives noiseToTool only, "rx" gives noiseToBoard
                // only, and "both" (starting with 'b') gives both directions.
                options->noiseToTool = value[0] != 'r';
                options->noiseToBoard = value[0] != 't';
                return true;
            }
            return Bad("noise-dir", value);
        case OPT_VERBOSE: options->verbose = true; return true;
        case OPT_FACTORY_PART1: options->factoryPart1 = true; return true;
        default: return false;
    }
}
}  // namespace

// Starts from a zeroed SimOptions, sets the defaults that are not zero, then takes the options one
// by one. It stops at the first bad one, or prints the whole help at --help without looking at the
// options after it. Cross-option rules are checked only once every option has been read.
OptionsResult ParseOptions(int argc, char** argv, SimOptions* options) {
    *options = SimOptions{};
    options->storeDirectory = ".";
    // -1 lies outside the accepted 0 to MAX_FILE_BYTES, so it marks --serve-bytes as not given; 0
    // is a real value.
    options->serveBytes = -1;
    options->seed = 1;
    options->pieceBytes = PIECE_BYTES;
    options->piecePauseMs = PIECE_PAUSE_MS;
    // This makes "tx" the default noise direction; noiseToBoard stays false from the zeroed start.
    options->noiseToTool = true;
    // getopt_long then prints its own message for an unknown option or a missing argument, and
    // this code only adds the hint to see --help.
    opterr = 1;
    int code;
    while ((code = getopt_long(argc, argv, "", LONG_OPTIONS, nullptr)) != -1) {
        // The parts go out in order: start, port intro, store options, port options, the rest,
        // fault kinds, end. Each part with braces goes through PrintHelp.
        if (code == OPT_HELP) {
            PrintHelp(USAGE_START);
            std::fputs(BOARD_PORT_INTRO, stdout);
            PrintHelp(USAGE_STORE);
            std::fputs(BOARD_PORT_OPTIONS, stdout);
            PrintHelp(USAGE_REST);
            PrintFaultKinds(stdout);
            PrintHelp(USAGE_END);
            return OPTIONS_HELP;
        }
        // For '?', getopt_long has already said what was wrong, and ParseOne prints its own
        // reason. So only '?' gets the extra hint, and each failure prints one reason.
        if (code == '?' || !ParseOne(code, optarg, options)) {
            if (code == '?') {
                std::fputs("cpusim: see --help\n", stderr);
            }
            return OPTIONS_BAD;
        }
    }
    // Any argument left after the options is refused, since the board takes no operands.
    if (optind < argc) {
        std::fprintf(stderr, "cpusim: unexpected argument \"%s\" (see --help)\n", argv[optind]);
        return OPTIONS_BAD;
    }
    // One link, port or transcript cannot name or hold several boards.
    const char* single = options->linkPath != nullptr   ? "link"
                         : options->portName != nullptr ? "port"
                         : options->logPath != nullptr  ? "log"
                                                        : nullptr;
    // Checked after all options, so the order they were given in does not matter. The first of
    // link, port and log that was set is the one named in the message.
    if (options->boards > 0 && single != nullptr) {
        std::fprintf(stderr, "cpusim: --%s names one board's line; not with --boards %ld (see --help)\n", single,
                     options->boards);
        return OPTIONS_BAD;
    }
    return OPTIONS_RUN;
}
