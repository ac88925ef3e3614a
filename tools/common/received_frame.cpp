// Receiving and sending with the fault lines the tools print.
#include "received_frame.h"

#include "comm_port.h"
#include "console.h"
#include "console_texts.h"
#include "frame_codec.h"
#include "run_outcome.h"

// Port loss is tested before the check sequence, because a LINE_FAILED receive leaves no frame to
// check. Each failure prints its console line and notes its kind, so the result line written later
// names the same ending.
bool ReceiveCheckedFrame(int* n, int expected) {
    *n = ReceiveFrameOfAtLeast(expected);
    if (*n == LINE_FAILED) {
        ConsolePrint(MSG_PORT_ERROR);
        NoteRunFailure(ResultKind::PORT_GONE);
        return false;
    }
    if (!CheckFcs(FrameBuffer, *n)) {
        ConsolePrint(MSG_CRC_ERROR);
        NoteRunFailure(ResultKind::CRC);
        return false;
    }
    return true;
}

// The board's text is read from the frame now in FrameBuffer, so this must run before another
// frame is received into it.
void PrintBoardError(int n) {
    int length = 0;
    const uint8_t* text = GetErrorText(FrameBuffer, n, &length);
    PrintCpuError(text, length);
    NoteBoardError(text, length);
}

int SendCheckedFrame(int n) {
    int stuffed = SendFrame(n);
    if (stuffed == LINE_FAILED) {
        ConsolePrint(MSG_PORT_ERROR);
        NoteRunFailure(ResultKind::PORT_GONE);
    } else if (stuffed == 0) {
        NoteRunFailure(ResultKind::FRAME_SIZE);
    }
    return stuffed;
}

bool SendCheckedStuffedFrame(const uint8_t* bytes, int count) {
    if (!SendStuffedFrame(bytes, count)) {
        ConsolePrint(MSG_PORT_ERROR);
        NoteRunFailure(ResultKind::PORT_GONE);
        return false;
    }
    return true;
}
