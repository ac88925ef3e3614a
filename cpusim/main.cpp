// cpusim: the simulated CPU board, the far end of the tools' serial line.
//
// It opens a pseudo-terminal pair, prints the slave device (the "port" the
// tools open) as the first line on standard output, and plays the board's
// side of the exchanges: a WRITE request is answered with ACK 0 and every
// DATA block with its ACK, the file being stored once a block shorter than
// 1024 bytes arrives; a READ request is answered with DATA blocks 1, 2, ...
// each after the tool's ACK of the one before, the last one shorter (empty
// for a file whose length is a multiple of 1024). Sessions follow one another
// until SIGINT/SIGTERM or until --sessions of them have ended.
//
// The faults it can inject (--fault) are described in fault_plan.cpp, and
// which wins when several hit one answer in board_answer.cpp.
//
// A session ends with its last block, with an answer after which the tool
// gives up (an ERROR, except block 0 to a writer; a faulty answer), or when
// the next request arrives. Every session ends with one line on standard
// error; --verbose adds one line per frame.
//
// Flow: line bytes (line_io.cpp) -> board_intake.cpp -> board_session.cpp
// -> board_answer.cpp -> back onto the line.
#include <cstdio>

#include "board_intake.h"
#include "board_report.h"
#include "board_session.h"
#include "board_store.h"
#include "fault_plan.h"
#include "line_io.h"
#include "line_noise.h"
#include "options.h"
#include "pty_port.h"
#include "stop_signal.h"
#include "transcript.h"

namespace {
uint8_t Chunk[LINE_SEND_CAPACITY];

bool Finished(const SimOptions& options) {
    return StopRequested() || (options.sessions > 0 && EndedSessions() >= options.sessions);
}

// Everything a run keeps between frames is set here, from the options, and
// nowhere else: the line and its noise, the fault plan, the verbosity, a
// board with no session, an intake with no frame half gathered.
void SetUpBoard(const SimOptions& options, const PtyPort& port) {
    InitLine(port.master, port.slave, options.baud);
    InitLineNoise(options.noiseRate, options.seed, options.noiseToTool, options.noiseToBoard);
    InitFaultPlan(options.faults, options.faultCount);
    SetVerbose(options.verbose);
    BoardSettings settings{options.serveBytes};
    InitBoard(&settings);
    ResetIntake();
}

// Serves frames until the end; returns the exit status.
int ServeLine(const SimOptions& options) {
    while (!Finished(options)) {
        int64_t arrivalNs = 0;
        int got = ReceiveFromLine(Chunk, sizeof Chunk, &arrivalNs);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            std::perror("cpusim: reading the line");
            return 1;
        }
        for (int i = 0; i < got && !Finished(options); ++i) {
            TakeLineByte(Chunk[i], arrivalNs);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    SimOptions options;
    switch (ParseOptions(argc, argv, &options)) {
        case OPTIONS_HELP:
            return 0;
        case OPTIONS_BAD:
            return 2;
        case OPTIONS_RUN:
            break;
    }
    if (!OpenBoardStore(options.storeDirectory)) {
        return 2;
    }
    if (!InstallStopSignals()) {
        std::perror("cpusim: signals");
        return 1;
    }
    if (options.logPath != nullptr && !OpenTranscript(options.logPath)) {
        return 1;
    }
    PtyPort port;
    if (!OpenPtyPort(&port)) {
        return 1;
    }
    if (options.linkPath != nullptr && !CreatePortLink(options.linkPath, port.slaveName)) {
        ClosePtyPort(&port);
        return 1;
    }
    std::printf("%s\n", port.slaveName);
    std::fflush(stdout);

    SetUpBoard(options, port);
    std::fprintf(stderr, "cpusim: serving %s%s%s, store %s\n", port.slaveName,
                 options.linkPath ? " via " : "", options.linkPath ? options.linkPath : "",
                 options.storeDirectory);

    int status = ServeLine(options);
    if (status == 0 && !StopRequested()) {
        WaitForToolToRead();
    }
    CloseBoard();
    if (options.linkPath != nullptr) {
        RemovePortLink(options.linkPath, port.slaveName);
    }
    ClosePtyPort(&port);
    CloseTranscript();
    if (StopRequested()) {
        std::fprintf(stderr, "cpusim: stopped by signal %d; sessions ended: %d\n",
                     StopSignalNumber(), EndedSessions());
    } else {
        std::fprintf(stderr, "cpusim: done; sessions ended: %d\n", EndedSessions());
    }
    return status;
}
