// How many processors this process may run on: the count that sizes every pool of worker threads (the
// scan's workers, the decoders' frame threads), so that a process limited to a few CPUs (taskset, a
// container's cpuset) starts no more threads than it can run at once.
#pragma once

// The CPUs in the calling thread's affinity set (`sched_getaffinity`), which a thread inherits from the
// thread that started it; the machine's count when the set cannot be read. At least 1.
unsigned UsableCores();
