// cpusim: the simulated CPU board, the far end of the tools' serial line.
//
// It opens its end of the line (board_port.h: a pseudo-terminal pair on
// POSIX, whose slave device it prints as the first line on standard output;
// a COM port on Windows), and plays the board's side of the exchanges: a
// WRITE request is answered with ACK 0 and every DATA block with its ACK,
// the file being stored once a block shorter than 1024 bytes arrives; a READ
// request is answered with DATA blocks 1, 2, ... each after the tool's ACK
// of the one before, the last one shorter (empty for a file whose length is
// a multiple of 1024). Sessions follow one another until a stop signal or
// until --sessions of them have ended.
//
// The faults it can inject (--fault) are described, and which wins when
// several hit one answer is ranked, in the table of fault_plan.cpp.
//
// A session ends with its last block, with an answer after which the tool
// gives up (an ERROR, except block 0 to a writer; a faulty answer), or when
// the next request arrives. Every session ends with one line on standard
// error; --verbose adds one line per frame.
//
// Flow: port bytes (board_port.h) -> paced_line.cpp -> the Board value
// (board.h) -> its ops, served here -> back onto the line, into the
// transcript and onto standard error.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "board.h"
#include "board_port.h"
#include "factory_part1.h"
#include "line_noise.h"
#include "options.h"
#include "paced_line.h"
#include "sim_clock.h"
#include "slice_pacer.h"
#include "stop_signal.h"
#include "transcript.h"

namespace {
// One board of the process and what its ops work on.
struct BoardRun {
    int number;  // from 1 with --boards; 0 for the one board of a process without it
    char storeDirectory[STORE_PATH_SIZE];
    Board board;
    PacedLine line;
    Transcript transcript;
    uint8_t chunk[LINE_SEND_CAPACITY];
    int status;
};

bool Send(void* context, const uint8_t* bytes, int n, bool inPieces, LineWrite* written) {
    return SendPaced(&static_cast<BoardRun*>(context)->line, bytes, n, inPieces, written);
}

void Arrival(void* context, int64_t* firstNs, int64_t* lastNs, int rawLength) {
    AwaitFrameArrival(&static_cast<BoardRun*>(context)->line, firstNs, lastNs, rawLength);
}

void Log(void* context, const char* direction, int64_t firstNs, int64_t lastNs, const uint8_t* raw, int n) {
    LogTranscript(&static_cast<BoardRun*>(context)->transcript, direction, firstNs, lastNs, raw, n);
}

// "cpusim: " and, when the process serves several boards, "board K: ".
const char* Prefix(const BoardRun& run, char* text, size_t size) {
    if (run.number == 0) {
        return "cpusim: ";
    }
    std::snprintf(text, size, "cpusim: board %d: ", run.number);
    return text;
}

void Report(void* context, const SessionResult* ended, const char* line) {
    const BoardRun& run = *static_cast<BoardRun*>(context);
    char prefix[32];
    char text[1024];
    std::fprintf(stderr, "%s%s\n", Prefix(run, prefix, sizeof prefix),
                 ended != nullptr ? FormatSessionLine(*ended, text, sizeof text) : line);
}

bool Finished(const SimOptions& options, const Board& board) {
    return StopRequested() || (options.sessions > 0 && EndedSessions(board) >= options.sessions);
}

// Serves frames until the end; returns the exit status.
int ServeLine(const SimOptions& options, BoardRun* run) {
    while (!Finished(options, run->board)) {
        int64_t arrivalNs = 0;
        int got = ReceiveFromLine(&run->line, run->chunk, sizeof run->chunk, &arrivalNs);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            char prefix[32];
            std::fprintf(stderr, "%sreading the line: %s\n", Prefix(*run, prefix, sizeof prefix), std::strerror(errno));
            return 1;
        }
        for (int i = 0; i < got && !Finished(options, run->board); ++i) {
            TakeLineByte(&run->board, run->chunk[i], arrivalNs);
        }
    }
    return 0;
}

// One board's whole service, on the thread that serves its port.
void ServeBoard(const SimOptions& options, BoardRun* run, int port) {
    UseBoardPort(port);
    InitLineNoise(options.noiseRate, options.seed, options.noiseToTool, options.noiseToBoard);
    run->status = ServeLine(options, run);
    if (run->status == 0 && !StopRequested()) {
        WaitForToolToRead();
    }
}

// Makes board k's value and store: 0, or the exit status (said why) when it
// cannot be.
int SetUpBoard(const SimOptions& options, BoardRun* run, int k) {
    run->number = options.boards > 0 ? k + 1 : 0;
    run->transcript.file = -1;
    run->status = 0;
    int n = options.boards > 0
                ? std::snprintf(run->storeDirectory, sizeof run->storeDirectory, "%s/%d", options.storeDirectory, k + 1)
                : std::snprintf(run->storeDirectory, sizeof run->storeDirectory, "%s", options.storeDirectory);
    if (n < 0 || n >= static_cast<int>(sizeof run->storeDirectory)) {
        std::fprintf(stderr, "cpusim: --store %s: path too long\n", options.storeDirectory);
        return 2;
    }
    BoardSetup setup{run->storeDirectory, options.serveBytes, options.verbose, options.missingText, options.faults,
                     options.faultCount};
    BoardOps ops{run, Send, Arrival, Log, Report};
    if (const char* why = MakeBoard(&run->board, setup, ops)) {
        std::fprintf(stderr, "cpusim: --store %s: %s\n", run->storeDirectory, why);
        return 2;
    }
    if (options.factoryPart1) {
        char why[STORE_PATH_SIZE + 128];
        if (!PutFactoryPart1(&run->board.store, why, sizeof why)) {
            std::fprintf(stderr, "cpusim: --factory-part1: %s\n", why);
            return 1;
        }
    }
    return 0;
}

void ClosePorts(int opened) {
    for (int k = 0; k < opened; ++k) {
        UseBoardPort(k);
        CloseBoardPort();
    }
    UseBoardPort(0);
}
}  // namespace

int main(int argc, char** argv) {
    SimOptions options;
    switch (ParseOptions(argc, argv, &options)) {
        case OPTIONS_HELP: return 0;
        case OPTIONS_BAD: return 2;
        case OPTIONS_RUN: break;
    }
    const int boards = options.boards > 0 ? static_cast<int>(options.boards) : 1;
    // Too large for the stack: made once, before any line is served.
    std::unique_ptr<BoardRun[]> runs(new BoardRun[boards]);
    for (int k = 0; k < boards; ++k) {
        if (int status = SetUpBoard(options, &runs[k], k)) {
            for (int j = 0; j < k; ++j) {
                CloseBoard(&runs[j].board);
            }
            return status;
        }
    }
    if (!InstallStopSignals()) {
        std::perror("cpusim: signals");
        return 1;
    }
    if (options.logPath != nullptr && !OpenTranscript(&runs[0].transcript, options.logPath)) {
        return 1;
    }
    for (int k = 0; k < boards; ++k) {
        UseBoardPort(k);
        if (!OpenBoardPort(options.portName, options.linkPath)) {
            ClosePorts(k);
            return 1;
        }
        std::printf("%s\n", BoardPortName());
    }
    std::fflush(stdout);

    for (int k = 0; k < boards; ++k) {
        BoardRun* run = &runs[k];
        UseBoardPort(k);
        MakePacedLine(&run->line, options.baud, options.sliceBytes, options.pieceBytes, options.piecePauseMs,
                      options.adapterLatencyMs);
        char prefix[32];
        std::fprintf(stderr, "%sserving %s%s%s, store %s\n", Prefix(*run, prefix, sizeof prefix), BoardPortName(),
                     options.linkPath ? " via " : "", options.linkPath ? options.linkPath : "", run->storeDirectory);
    }

    if (options.boards == 0) {
        ServeBoard(options, &runs[0], 0);
    } else {
        StartSlicePacer(StopRequested);
        std::unique_ptr<std::thread[]> threads(new std::thread[boards]);
        for (int k = 0; k < boards; ++k) {
            threads[k] = std::thread(ServeBoard, std::cref(options), &runs[k], k);
        }
        for (int k = 0; k < boards; ++k) {
            threads[k].join();
        }
        StopSlicePacer();
    }

    int status = 0;
    int sessions = 0;
    double adapterHeldS = 0;
    for (int k = 0; k < boards; ++k) {
        status = runs[k].status != 0 ? runs[k].status : status;
        sessions += EndedSessions(runs[k].board);
        adapterHeldS += static_cast<double>(runs[k].line.adapterHeldNs) / NS_PER_SECOND;
        CloseBoard(&runs[k].board);
    }
    ClosePorts(boards);
    CloseTranscript(&runs[0].transcript);
    if (options.adapterLatencyMs > 0) {
        std::fprintf(stderr, "cpusim: the adapter held the answers' last bytes %.3f s in all\n", adapterHeldS);
    }
    if (StopRequested()) {
        std::fprintf(stderr, "cpusim: stopped by signal %d; sessions ended: %d\n", StopSignalNumber(), sessions);
    } else {
        std::fprintf(stderr, "cpusim: done; sessions ended: %d\n", sessions);
    }
    return status;
}
