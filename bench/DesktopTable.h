/*
 * Builds a scripted process table from its two arguments alone, so equal arguments give equal
 * input; neighbouring processes share 69 of their 70 libraries, and the 400 library names come
 * round again.
 */
#pragma once

#include "platform/ScriptedProcessTable.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

/**
 * 800 processes of 70 libraries each; every hundredth holds two stale ones; the first
 * `interpreters` run python3. Process ids start after `pidOffset`.
 */
inline platform::ScriptedProcessTable desktopTable(int interpreters = 0, std::uint32_t pidOffset = 0)
{
    std::vector<platform::ScriptedProcessTable::Process> processes;
    for (std::uint32_t pid = 1; pid <= 800; ++pid) {
        platform::ScriptedProcessTable::Process p;
        p.entry.th32ProcessID = pid + pidOffset;
        /* Compares the number before pidOffset is added, so the offset never changes which
           processes count as interpreters. */
        p.entry.szExeFile = int(pid) <= interpreters ? "/usr/bin/python3.11" : "/usr/bin/app" + std::to_string(pid % 40);
        p.entry.unit = "app" + std::to_string(pid % 40) + ".service";
        p.entry.user = "user";
        for (int m = 0; m < 70; ++m) {
            auto module = platform::ScriptedProcessTable::module(
                "/usr/lib/x86_64-linux-gnu/lib" + std::to_string((pid + m) % 400) + ".so.1", 1, 65536);
            /* Process 100 gets lib100 as Deleted and lib101 as Replaced; eight such processes make
               16 stale entries. */
            if (pid % 100 == 0 && m < 2)
                module.state = m == 0 ? platform::ModuleState::Deleted : platform::ModuleState::Replaced;
            p.modules.push_back(std::move(module));
        }
        processes.push_back(std::move(p));
    }
    return platform::ScriptedProcessTable(std::move(processes));
}
