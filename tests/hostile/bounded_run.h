// Runs a piece of work in child processes of the test, several at a time, each with a time limit, and says
// how each ended: normally, with an exit code of its own, by a signal (a crash or a sanitizer report), by
// running over its time, or by using more memory than allowed. A child shares the parent's state as it was
// at the fork: modules registered in process stay registered.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct BoundedRunLimits {
    double seconds = 20.0;
    // Peak resident memory of a child above what the parent had resident when it forked.
    long long extraMegabytes = 256;
};

struct BoundedRunResult {
    std::string failure;  // empty when the work ended normally within its limits
    double seconds = 0.0;
    long long peakExtraMegabytes = 0;
};

// Runs work(i) for i in 0..count-1, each in a child of its own, at most `parallel` at once. The work returns
// its exit code: 0 for success. Results come in the order of i.
std::vector<BoundedRunResult> RunBounded(std::size_t count, const std::function<int(std::size_t)>& work,
                                         const BoundedRunLimits& limits, unsigned parallel);
