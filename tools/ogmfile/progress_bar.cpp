/*
 * Redraws one line on stderr in place by starting each drawing with a carriage return. The last
 * percentage drawn is kept, so that a repeated value costs nothing and Finish knows whether there
 * is a line to erase.
 */
#include "tools/ogmfile/progress_bar.h"

#include <unistd.h>

#include <cstdio>

#include "tools/ogmfile/summary_line.h"

namespace {
constexpr int kBarWidth = 30;
}

ProgressBar::ProgressBar(std::string label)
    : label_(std::move(label)), enabled_(!Quiet() && isatty(STDERR_FILENO) == 1) {}

ProgressBar::~ProgressBar() {
    Finish();
}

void ProgressBar::Update(int percent) {
    if (!enabled_) return;
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    if (percent == shown_) return;
    shown_ = percent;
    // Rounds down: 50 fills 15 places and 99 fills 29, so the bar is full only at 100.
    const int filled = percent * kBarWidth / 100;
    std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", label_.c_str(), filled, "##############################",
                 kBarWidth - filled, "", percent);
    std::fflush(stderr);
}

void ProgressBar::Finish() {
    if (!enabled_ || shown_ < 0) return;
    // Erase the bar: what follows on stderr (an error message) starts on a clean line.
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    shown_ = -1;
}
