#include "tools/ogmfile/interrupt_flag.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

namespace {

volatile sig_atomic_t interrupted = 0;
struct sigaction previous;

void OnInterrupt(int) {
    interrupted = 1;
}

}  // namespace

InterruptScope::InterruptScope() {
    interrupted = 0;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous);
    // A tool started with SIGINT ignored (a background job of a script) keeps ignoring it.
    if (previous.sa_handler == SIG_IGN) sigaction(SIGINT, &previous, nullptr);
}

InterruptScope::~InterruptScope() {
    sigaction(SIGINT, &previous, nullptr);
}

bool InterruptScope::Interrupted() {
    return interrupted != 0;
}

void EndAsInterrupted() {
    std::fflush(nullptr);
    signal(SIGINT, SIG_DFL);
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigprocmask(SIG_UNBLOCK, &interrupt, nullptr);
    raise(SIGINT);
    _exit(130);  // not reached: the default action ends the process
}
