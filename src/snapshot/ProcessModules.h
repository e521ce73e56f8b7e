#pragma once

#include "snapshot/ModuleData.h"

#include <cstdint>
#include <string_view>
#include <vector>

/**
 * The entries of `list` that one process maps, in list order: those that list the process
 * among their users, and its executable, whose own first process the capture struck from its
 * users.
 */
std::vector<std::int32_t> modulesOfProcess(const TModuleList& list, std::uint32_t processId, std::string_view exePath);
