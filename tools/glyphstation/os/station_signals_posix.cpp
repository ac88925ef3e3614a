// Signals on POSIX: SIGINT, SIGHUP and SIGTERM ask the station to end;
// SIGCONT and SIGWINCH are noted. None of the handlers restarts a wait, so a
// wait in poll() ends at once and the loop acts on the flag in its next turn.
#include <csignal>

#include "station_signals.h"

namespace {
// The signal that asked the station to end, 0 while none has.
volatile sig_atomic_t Interrupted = 0;
volatile sig_atomic_t Continued = 0;
volatile sig_atomic_t Resized = 0;

void OnInterrupt(int signalNumber) {
    if (Interrupted == 0) {
        Interrupted = signalNumber;
    }
}

void OnContinue(int) {
    Continued = 1;
}

void OnResize(int) {
    Resized = 1;
}

void Catch(int signalNumber, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait in poll() or read() ends at once.
    sigaction(signalNumber, &action, nullptr);
}

bool Take(volatile sig_atomic_t* flag) {
    if (*flag == 0) {
        return false;
    }
    *flag = 0;
    return true;
}
}  // namespace

void CatchInterrupt() {
    Catch(SIGINT, OnInterrupt);
    Catch(SIGTERM, OnInterrupt);
    Catch(SIGHUP, OnInterrupt);
    Catch(SIGCONT, OnContinue);
    Catch(SIGWINCH, OnResize);
    signal(SIGPIPE, SIG_IGN);
    // A file size limit makes a record's write fail, which is reported, rather
    // than ending the station with records unwritten.
    signal(SIGXFSZ, SIG_IGN);
}

bool InterruptRequested() {
    return Interrupted != 0;
}

int InterruptExitStatus() {
    return 128 + (Interrupted != 0 ? static_cast<int>(Interrupted) : SIGINT);
}

bool TakeContinued() {
    return Take(&Continued);
}

bool TakeResized() {
    return Take(&Resized);
}
