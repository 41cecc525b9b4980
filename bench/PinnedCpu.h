#pragma once

// Keeps a benchmark process on the one CPU its main thread started on. A benchmark whose own side
// runs on a worker thread while its reference runs on the main thread would otherwise time the two
// on different CPUs, and on a busy machine one CPU can be much slower than another (a sibling
// thread or another program sharing it): the ratio then depends on where each thread landed.
// Call it first in main, before any thread starts: threads started later inherit the affinity.
#include <sched.h>

#include <cstdio>

namespace quenbrook::bench {

// The CPU pinned to, or -1 when the process stays free to move (the answer is printed either way).
inline int pinToCurrentCpu() {
    const int cpu = sched_getcpu();
    if (cpu >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        if (sched_setaffinity(0, sizeof(set), &set) == 0) {
            std::printf("pinned to CPU %d, with every thread it starts\n", cpu);
            return cpu;
        }
    }
    std::printf("not pinned to one CPU: the ratios may depend on where the threads run\n");
    return -1;
}

}  // namespace quenbrook::bench
