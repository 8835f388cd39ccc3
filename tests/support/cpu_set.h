// Real CPU affinity masks for the tests of thread counts: the CPUs the calling thread may run on, and a way
// to run code on a thread of its own limited to some of them, so that the test program's other threads
// keep their mask.
#pragma once

#include <sched.h>

#include <span>
#include <thread>
#include <vector>

// The CPUs in the calling thread's affinity set, in rising order.
inline std::vector<int> AllowedCpus() {
    std::vector<int> cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}

// Runs `body` on a new thread whose affinity set is exactly `cpus`, and waits for it. False, without
// running `body`, when the kernel refuses the set.
template <class Body>
bool RunOnCpus(std::span<const int> cpus, Body&& body) {
    bool ran = false;
    std::thread worker([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu : cpus) CPU_SET(cpu, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) return;
        body();
        ran = true;
    });
    worker.join();
    return ran;
}
