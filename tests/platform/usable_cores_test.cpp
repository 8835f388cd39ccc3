#include "platform/usable_cores.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/cpu_set.h"

namespace {

// The count is that of the thread's real affinity mask, whichever CPUs it holds, never the machine's.
TEST(UsableCores, CountsTheCpusOfTheAffinitySet) {
    const std::vector<int> allowed = AllowedCpus();
    ASSERT_FALSE(allowed.empty());
    EXPECT_EQ(UsableCores(), allowed.size());
    std::vector<std::vector<int>> sets = {{allowed.front()}, {allowed.back()}};
    if (allowed.size() >= 2) sets.push_back({allowed.front(), allowed.back()});
    if (allowed.size() >= 3) sets.push_back({allowed[0], allowed[1], allowed[2]});
    for (const std::vector<int>& cpus : sets) {
        unsigned counted = 0;
        ASSERT_TRUE(RunOnCpus(cpus, [&] { counted = UsableCores(); }));
        EXPECT_EQ(counted, cpus.size()) << "first CPU " << cpus.front() << ", last " << cpus.back();
    }
}

}  // namespace
