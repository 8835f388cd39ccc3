#include "tools/ogmfile/interrupt_flag.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

namespace {

volatile sig_atomic_t received = 0;

void OnSignal(int signal) {
    if (received == 0) received = signal;
}

}  // namespace

void CatchInterruptions() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        sigaction(signal, nullptr, &previous);
        if (previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        // Reads and writes under way go on: the flag is looked at between units of work.
        action.sa_flags = SA_RESTART;
        sigaction(signal, &action, nullptr);
    }
}

int InterruptSignal() {
    return received;
}

void ThrowIfInterrupted(const std::string& what) {
    if (received != 0) throw InterruptedError(what + ": interrupted");
}

void EndAsInterrupted() {
    const int signal = received != 0 ? received : SIGINT;
    std::fflush(nullptr);
    ::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(128 + signal);  // not reached: the default action ends the process
}
