// Low latency on Linux serial drivers (TIOCGSERIAL/TIOCSSERIAL with
// ASYNC_LOW_LATENCY; any user who may open the port may set it). USB serial
// drivers of the FTDI kind turn it into a 1 ms latency timer.
#include "posix_low_latency.h"

#include <csignal>
#include <cstdlib>
#include <linux/serial.h>
#include <sys/ioctl.h>

namespace {
// The port whose setting we changed, -1 when there is nothing to put back.
// Read by the signal handler.
volatile sig_atomic_t ChangedFd = -1;
bool ExitHookSet = false;

// Ctrl+C, kill's default, a closed terminal, Ctrl+\ .
const int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void PutBackAtExit() {
    PutBackLowLatency();
}

// Puts the setting back, then lets the signal end the process as it would
// have without us (SA_RESETHAND has restored the default action).
void PutBackOnSignal(int signal) {
    PutBackLowLatency();
    raise(signal);
}

// Only signals that would end the process get the handler: one the process
// ignores (a tool started under nohup) stays ignored.
void HookEndingSignals() {
    for (int signal : ENDING_SIGNALS) {
        struct sigaction previous {};
        if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler != SIG_DFL ||
            (previous.sa_flags & SA_SIGINFO) != 0) {
            continue;
        }
        struct sigaction hook {};
        hook.sa_handler = PutBackOnSignal;
        hook.sa_flags = SA_RESETHAND;
        sigemptyset(&hook.sa_mask);
        for (int other : ENDING_SIGNALS) {
            sigaddset(&hook.sa_mask, other);
        }
        sigaction(signal, &hook, nullptr);
    }
}

// While a change and its note are made, no ending signal comes between them.
void BlockEndingSignals(sigset_t* before) {
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal : ENDING_SIGNALS) {
        sigaddset(&ending, signal);
    }
    sigprocmask(SIG_BLOCK, &ending, before);
}
}  // namespace

void AskLowLatency(int fd) {
    serial_struct serial{};
    if (ChangedFd != -1 || ioctl(fd, TIOCGSERIAL, &serial) != 0 || (serial.flags & ASYNC_LOW_LATENCY) != 0) {
        return;  // no such setting here, or it is already on: nothing to undo
    }
    sigset_t before;
    BlockEndingSignals(&before);
    serial.flags |= ASYNC_LOW_LATENCY;
    if (ioctl(fd, TIOCSSERIAL, &serial) == 0) {
        ChangedFd = fd;
        HookEndingSignals();
        if (!ExitHookSet) {
            ExitHookSet = std::atexit(PutBackAtExit) == 0;
        }
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

void PutBackLowLatency() {
    sigset_t before;
    BlockEndingSignals(&before);
    int fd = ChangedFd;
    ChangedFd = -1;
    // Read again rather than write an old copy: only our flag goes back. A
    // device that is gone refuses both calls, and there is nothing to restore.
    serial_struct serial{};
    if (fd != -1 && ioctl(fd, TIOCGSERIAL, &serial) == 0) {
        serial.flags &= ~ASYNC_LOW_LATENCY;
        ioctl(fd, TIOCSSERIAL, &serial);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
}
