/*
 * Keeps one status line on stderr by rewriting it in place, and feeds the -progress report from
 * the same job positions. Position updates are limited by the time elapsed since construction. A
 * shown_ of -1 means that no line is on the screen; Finish erases only when there is one, and the
 * destructor calls it too, so a job left by an exception also clears its bar.
 */
#include "tools/ogmfile/progress_bar.h"

#include <unistd.h>

#include <cstdio>

#include "tools/ogmfile/summary_line.h"

namespace {
constexpr int kBarWidth = 30;
// How often a job's position is drawn and reported, as ffmpeg's -stats_period.
constexpr double kReportPeriodSeconds = 0.5;
constexpr double kDrawPeriodSeconds = 0.1;

std::string ClockTime(double ms) {
    // 3725400 ms is 37254 tenths, shown as 01:02:05.4; anything below a tenth is cut off.
    const auto tenths = static_cast<long>(ms / 100.0);
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld.%ld", tenths / 36000, tenths / 600 % 60,
                  tenths / 10 % 60, tenths % 10);
    return text;
}

std::string Bar(int percent) {
    // Rounds down, so 99 percent fills 29 of 30 places and only 100 fills the bar. Callers keep
    // percent within 0..100, as a value outside would make one of the lengths negative.
    const int filled = percent * kBarWidth / 100;
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(kBarWidth - filled), ' ') + "] " + std::to_string(percent) +
           "%";
}

}  // namespace

ProgressBar::ProgressBar(std::string label, bool resultsOnStandardOutput)
    : label_(std::move(label)),
      enabled_(!Quiet() && isatty(STDERR_FILENO) == 1 &&
               !(resultsOnStandardOutput && isatty(STDOUT_FILENO) == 1)),
      start_(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() {
    Finish();
}

double ProgressBar::Elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void ProgressBar::Draw(const std::string& text) {
    // The escape sequence clears the rest of the line, so a shorter text leaves no tail of a
    // longer one.
    std::fprintf(stderr, "\r%s %s\033[K", label_.c_str(), text.c_str());
    std::fflush(stderr);
    drawn_ = text;
}

void ProgressBar::Update(int percent) {
    if (!enabled_) return;
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    if (percent == shown_) return;
    shown_ = percent;
    Draw(Bar(percent));
}

void ProgressBar::Update(const JobPosition& position) {
    const double now = Elapsed();
    // Comes before the test of enabled_, so the report is written where no bar is drawn.
    // lastReport_ starts at 0, so the first block waits half a second.
    if (ProgressReportOpen() && now - lastReport_ >= kReportPeriodSeconds) {
        lastReport_ = now;
        WriteProgressBlock(position, now, false);
    }
    if (!enabled_ || now - lastDraw_ < kDrawPeriodSeconds) return;
    lastDraw_ = now;
    std::string text = ClockTime(position.timeMs);
    if (position.fraction >= 0) {
        const int percent = static_cast<int>(100.0 * (position.fraction > 1 ? 1 : position.fraction));
        text = Bar(percent) + " " + text;
    }
    if (text != drawn_) Draw(text);
    // Marks a line as drawn, so that Finish erases it.
    shown_ = 0;
}

void ProgressBar::Finish(const JobPosition& position) {
    Finish();
    WriteProgressBlock(position, Elapsed(), true);
}

void ProgressBar::Finish() {
    if (!enabled_ || shown_ < 0) return;
    // Erase the bar: what follows on stderr (an error message) starts on a clean line.
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    shown_ = -1;
    drawn_.clear();
}
