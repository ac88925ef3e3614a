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
#include <cstdio>

#include "board.h"
#include "board_port.h"
#include "factory_part1.h"
#include "line_noise.h"
#include "options.h"
#include "paced_line.h"
#include "sim_clock.h"
#include "stop_signal.h"
#include "transcript.h"

namespace {
// What the board's ops work on in this process.
struct LineSide {
    PacedLine line;
    Transcript transcript;
};

// Too large for the stack; one of each for the run.
Board TheBoard;
LineSide Side;
uint8_t Chunk[LINE_SEND_CAPACITY];

bool Send(void* context, const uint8_t* bytes, int n, bool inPieces, LineWrite* written) {
    return SendPaced(&static_cast<LineSide*>(context)->line, bytes, n, inPieces, written);
}

void Arrival(void* context, int64_t* firstNs, int64_t* lastNs, int rawLength) {
    AwaitFrameArrival(&static_cast<LineSide*>(context)->line, firstNs, lastNs, rawLength);
}

void Log(void* context, const char* direction, int64_t firstNs, int64_t lastNs, const uint8_t* raw, int n) {
    LogTranscript(&static_cast<LineSide*>(context)->transcript, direction, firstNs, lastNs, raw, n);
}

void Report(void*, const SessionResult* ended, const char* line) {
    char text[1024];
    std::fprintf(stderr, "cpusim: %s\n", ended != nullptr ? FormatSessionLine(*ended, text, sizeof text) : line);
}

bool Finished(const SimOptions& options) {
    return StopRequested() || (options.sessions > 0 && EndedSessions(TheBoard) >= options.sessions);
}

// Serves frames until the end; returns the exit status.
int ServeLine(const SimOptions& options) {
    while (!Finished(options)) {
        int64_t arrivalNs = 0;
        int got = ReceiveFromLine(&Side.line, Chunk, sizeof Chunk, &arrivalNs);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            std::perror("cpusim: reading the line");
            return 1;
        }
        for (int i = 0; i < got && !Finished(options); ++i) {
            TakeLineByte(&TheBoard, Chunk[i], arrivalNs);
        }
    }
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    SimOptions options;
    switch (ParseOptions(argc, argv, &options)) {
        case OPTIONS_HELP: return 0;
        case OPTIONS_BAD: return 2;
        case OPTIONS_RUN: break;
    }
    Side.transcript.file = -1;
    BoardSetup setup{options.storeDirectory, options.serveBytes, options.verbose, options.missingText, options.faults,
                     options.faultCount};
    BoardOps ops{&Side, Send, Arrival, Log, Report};
    if (const char* why = MakeBoard(&TheBoard, setup, ops)) {
        std::fprintf(stderr, "cpusim: --store %s: %s\n", options.storeDirectory, why);
        return 2;
    }
    if (options.factoryPart1) {
        char why[STORE_PATH_SIZE + 128];
        if (!PutFactoryPart1(&TheBoard.store, why, sizeof why)) {
            std::fprintf(stderr, "cpusim: --factory-part1: %s\n", why);
            return 1;
        }
    }
    if (!InstallStopSignals()) {
        std::perror("cpusim: signals");
        return 1;
    }
    if (options.logPath != nullptr && !OpenTranscript(&Side.transcript, options.logPath)) {
        return 1;
    }
    if (!OpenBoardPort(options.portName, options.linkPath)) {
        return 1;
    }
    std::printf("%s\n", BoardPortName());
    std::fflush(stdout);

    MakePacedLine(&Side.line, options.baud, options.sliceBytes, options.pieceBytes, options.piecePauseMs,
                  options.adapterLatencyMs);
    InitLineNoise(options.noiseRate, options.seed, options.noiseToTool, options.noiseToBoard);
    std::fprintf(stderr, "cpusim: serving %s%s%s, store %s\n", BoardPortName(), options.linkPath ? " via " : "",
                 options.linkPath ? options.linkPath : "", options.storeDirectory);

    int status = ServeLine(options);
    if (status == 0 && !StopRequested()) {
        WaitForToolToRead();
    }
    CloseBoard(&TheBoard);
    CloseBoardPort();
    CloseTranscript(&Side.transcript);
    if (options.adapterLatencyMs > 0) {
        std::fprintf(stderr, "cpusim: the adapter held the answers' last bytes %.3f s in all\n",
                     static_cast<double>(Side.line.adapterHeldNs) / NS_PER_SECOND);
    }
    if (StopRequested()) {
        std::fprintf(stderr, "cpusim: stopped by signal %d; sessions ended: %d\n", StopSignalNumber(),
                     EndedSessions(TheBoard));
    } else {
        std::fprintf(stderr, "cpusim: done; sessions ended: %d\n", EndedSessions(TheBoard));
    }
    return status;
}
