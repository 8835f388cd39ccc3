// A one-line progress bar on stderr, drawn only when stderr is a terminal and the tool is not --quiet;
// elsewhere it stays silent so that logs and pipes get no control characters.
#pragma once

#include <string>

class ProgressBar {
  public:
    explicit ProgressBar(std::string label);
    ~ProgressBar();  // clears the line
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Draws `percent` (clamped to 0..100) when it differs from the last value drawn.
    void Update(int percent);
    void Finish();

  private:
    std::string label_;
    bool enabled_;
    int shown_ = -1;
};
