// The serial driver's low-latency setting while a tool holds its port. A USB
// serial adapter otherwise holds the board's short answers back for up to its
// latency timer (16 ms by default), and the protocol waits on every answer.
#pragma once

// Asks the driver behind the open serial line `fd` for low latency, and
// remembers to put the setting back: when the port closes, when the process
// exits, and on SIGINT, SIGTERM, SIGHUP and SIGQUIT (the signal then ends the
// process as it would have anyway). A driver without the setting (a
// pseudo-terminal, a UART that refuses) is left alone, without a word.
void AskLowLatency(int fd);
// Puts back what AskLowLatency changed, once; nothing when it changed nothing.
// Async-signal-safe.
void PutBackLowLatency();
