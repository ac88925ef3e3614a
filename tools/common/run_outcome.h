// How the run ends, gathered as it goes: the exchanges note the block lines
// they print, the blocks that differ and the failure that stops them; the
// start-up notes a port that did not open. At the end the account is written
// as the result line (result_line.h) when GLYPH_RESULT=stderr asks for it.
// Static storage only: nothing is allocated during a transfer.
#pragma once

#include <cstdint>

#include "result_line.h"

// Forgets the account of an earlier run (tests run several in one process).
void ResetRunOutcome();
// An ACK or DATA line was printed.
void NoteBlockLine();
// Block k's payload differs from the image.
void NoteDifferingBlock(int k);
// The failure that ends the run, unless a later one does.
void NoteRunFailure(ResultKind kind);
// The board's ERROR text; the run ends by it unless it goes on (a resend).
void NoteBoardError(const uint8_t* text, int length);
// Writes the result line for a run that succeeded or failed, when asked for.
void WriteRunResult(bool succeeded);
// Writes the result line for a port that did not open, with the message
// the port showed, when asked for.
void WritePortResult();
