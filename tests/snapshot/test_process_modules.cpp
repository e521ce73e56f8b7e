/*
 * Checks that modulesOfProcess returns the list indexes of the modules a process maps. A module is
 * found through the pids among its users or, where the executable has lost its own process as a
 * user, through the executable's path.
 */
#include "snapshot/ProcessModules.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

std::unique_ptr<TModuleList> sample()
{
    auto list = std::make_unique<TModuleList>(true);
    auto add = [&list](const char* key, const char* path, std::vector<std::uint32_t> pids) {
        auto* m = new TModuleData(1, path, static_cast<std::int32_t>(pids.size()));
        for (auto pid : pids)
            m->Processes->AddObject("/usr/bin/p" + std::to_string(pid), new TProcessData(1, pid));
        list->AddObject(key, m);
    };
    add("BASH", "/usr/bin/bash", {});  // its one process was struck from its users
    add("LIBC.SO.6", "/usr/lib/libc.so.6", {10, 20});
    add("LIBZ.SO.1", "/usr/lib/libz.so.1", {20});
    return list;
}

struct ProcessCase {
    const char* name;
    std::uint32_t pid;
    std::string exe;
    std::vector<std::int32_t> expected;
};

class ModulesOfProcess : public ::testing::TestWithParam<ProcessCase> {};

TEST_P(ModulesOfProcess, ListsWhatTheProcessMaps)
{
    const auto list = sample();
    EXPECT_EQ(modulesOfProcess(*list, GetParam().pid, GetParam().exe), GetParam().expected);
}

// Pid 10 is a user of libc alone; index 0 comes from the path /usr/bin/bash, which matches a
// module without users. For pid 20 the path matches no module, so only its two libraries remain.
// An unknown pid with an empty path gives an empty result.
INSTANTIATE_TEST_SUITE_P(Processes, ModulesOfProcess,
                         ::testing::Values(ProcessCase{"with_its_struck_executable", 10, "/usr/bin/bash", {0, 1}},
                                           ProcessCase{"two_libraries", 20, "/usr/bin/p20", {1, 2}},
                                           ProcessCase{"unknown_process", 99, "", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
