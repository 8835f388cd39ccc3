// Ctrl-C while a file opens: instead of killing the tool, SIGINT raises a flag that the progress sink turns
// into the event's Cancel word, so the component stops its scan and reports the cancellation itself.
#pragma once

// Catches SIGINT while it lives; the previous handling comes back afterwards.
class InterruptScope {
  public:
    InterruptScope();
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

    // True once SIGINT came while a scope was alive.
    static bool Interrupted();
};
