// The machine-readable progress of a job (the global option -progress TARGET): blocks of key=value lines as
// ffmpeg's -progress writes them, each ending with progress=continue, the last with progress=end, so that
// front ends written for ffmpeg follow the tool too. TARGET is a file (or a pipe, /dev/fd/N) or "-" for
// standard output.
#pragma once

#include <cstdint>
#include <string>

// Where a long job stands.
struct JobPosition {
    double fraction = -1.0;         // share of the job done, 0 to 1; negative when unknown (a pipe)
    long frames = 0;                // pictures handled so far
    double timeMs = 0.0;            // media time reached
    std::int64_t outputBytes = -1;  // written so far; negative when unknown
};

// Throws ToolError with the system's reason when TARGET cannot be written.
void OpenProgressReport(const std::string& target);
bool ProgressReportOpen();
bool ProgressReportOnStandardOutput();
// One block; nothing when no report was asked for. `elapsedSeconds` is the wall time since the job began.
void WriteProgressBlock(const JobPosition& position, double elapsedSeconds, bool end);
