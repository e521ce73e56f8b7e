#pragma once

#include "platform/RecordedProcessTable.h"

namespace platform {

/** Tests and benchmarks script a walk by hand with the recorded table: this is their name for it. */
using ScriptedProcessTable = RecordedProcessTable;

} // namespace platform
