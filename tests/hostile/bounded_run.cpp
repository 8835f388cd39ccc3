/*
 * Forks one child per index and watches them from a single loop in the parent, which starts new
 * children while places are free and collects finished ones through wait4 without blocking. A
 * child hands back only its exit status; its peak memory comes from the usage that wait4 reports.
 * Results are stored by index, so the order in which children end does not matter.
 */
#include "tests/hostile/bounded_run.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KRELL_HOSTILE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KRELL_HOSTILE_ASAN 1
#endif
#ifdef KRELL_HOSTILE_ASAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Gives 0 when there is no VmRSS line, so a child's whole peak then counts as extra.
long long ResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
    }
    return 0;
}

struct Running {
    pid_t pid;
    std::size_t index;
    Clock::time_point start;
    long long parentKilobytes;
    bool killed = false;
};

// Must not return: the child would otherwise carry on the parent's loop and fork children of its
// own.
[[noreturn]] void RunChild(const std::function<int(std::size_t)>& work, std::size_t index) {
    int code = work(index);
#ifdef KRELL_HOSTILE_ASAN
    // _exit skips the leak check that would run at a normal exit.
    if (code == 0 && __lsan_do_recoverable_leak_check() != 0) code = 99;
#endif
    std::fflush(nullptr);
    _exit(code);
}

std::string Describe(int status, bool killed) {
    // Tested first, since the SIGKILL sent on timeout would otherwise be reported as an ordinary
    // signal.
    if (killed) return "ran over its time and was killed";
    if (WIFSIGNALED(status)) return std::string("ended by signal ") + strsignal(WTERMSIG(status));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 99) return "leaked memory";
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return "exited with " + std::to_string(WEXITSTATUS(status));
    return "";
}

}  // namespace

std::vector<BoundedRunResult> RunBounded(std::size_t count, const std::function<int(std::size_t)>& work,
                                         const BoundedRunLimits& limits, unsigned parallel) {
    std::vector<BoundedRunResult> results(count);
    std::vector<Running> running;
    std::size_t next = 0;
    const auto limit = std::chrono::duration<double>(limits.seconds);
    while (next < count || !running.empty()) {
        while (next < count && running.size() < std::max(1u, parallel)) {
            // Text still buffered here would be copied into the child and written twice.
            std::fflush(nullptr);
            const long long parentKilobytes = ResidentKilobytes();
            const pid_t pid = fork();
            if (pid == 0) RunChild(work, next);
            if (pid < 0) {
                // A failed fork uses up its index and is not tried again.
                results[next++].failure = "could not fork";
                continue;
            }
            running.push_back({pid, next++, Clock::now(), parentKilobytes});
        }
        for (auto it = running.begin(); it != running.end();) {
            int status = 0;
            rusage usage{};
            const pid_t done = wait4(it->pid, &status, WNOHANG, &usage);
            const auto elapsed = Clock::now() - it->start;
            if (done == 0) {
                if (elapsed > limit && !it->killed) {
                    kill(it->pid, SIGKILL);
                    // The child stays in the list until a later pass reaps it; the flag stops a
                    // second kill.
                    it->killed = true;
                }
                ++it;
                continue;
            }
            BoundedRunResult& r = results[it->index];
            r.seconds = std::chrono::duration<double>(elapsed).count();
            // Linux gives ru_maxrss in kilobytes. The division drops the fraction: 263000 KB extra
            // becomes 256 MB, which still passes a limit of 256.
            r.peakExtraMegabytes = (usage.ru_maxrss - it->parentKilobytes) / 1024;
            r.failure = done < 0 ? "lost" : Describe(status, it->killed);
            if (r.failure.empty() && r.peakExtraMegabytes > limits.extraMegabytes)
                r.failure = "used " + std::to_string(r.peakExtraMegabytes) + " MB";
            it = running.erase(it);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return results;
}
