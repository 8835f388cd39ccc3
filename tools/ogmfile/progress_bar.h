// A one-line progress bar on stderr, drawn only when stderr is a terminal and the tool is not --quiet;
// elsewhere it stays silent so that logs and pipes get no control characters. A job's position also goes
// to the machine-readable report (-progress) when one was asked for, terminal or not.
#pragma once

#include <chrono>
#include <string>

#include "tools/ogmfile/progress_report.h"

class ProgressBar {
  public:
    // A job whose results go to standard output (framemd5) draws no bar between them on a shared terminal.
    explicit ProgressBar(std::string label, bool resultsOnStandardOutput = false);
    ~ProgressBar();  // clears the line
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Draws `percent` (clamped to 0..100) when it differs from the last value drawn.
    void Update(int percent);
    // Where the job stands: the bar, with the media time reached (the time alone when the share done is
    // unknown), and a block of the report every half second.
    void Update(const JobPosition& position);
    // The job is done: clears the bar and writes the report's last block (progress=end).
    void Finish(const JobPosition& position);
    void Finish();

  private:
    double Elapsed() const;
    void Draw(const std::string& text);

    std::string label_;
    bool enabled_;
    int shown_ = -1;
    std::string drawn_;
    std::chrono::steady_clock::time_point start_;
    double lastDraw_ = -1.0, lastReport_ = 0.0;
};
