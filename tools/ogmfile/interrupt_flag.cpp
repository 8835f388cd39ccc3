#include "tools/ogmfile/interrupt_flag.h"

#include <signal.h>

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
}

InterruptScope::~InterruptScope() {
    sigaction(SIGINT, &previous, nullptr);
}

bool InterruptScope::Interrupted() {
    return interrupted != 0;
}
