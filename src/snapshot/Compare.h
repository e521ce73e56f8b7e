#pragma once

#include "snapshot/ModuleData.h"

/**
 * Fills `ComparisonList` with deep copies of the modules that were added (newer only), deleted
 * (older only), or whose usage rose or fell, Usage then holding newer minus older. Modules of
 * equal usage give no entry, whatever else differs. The sources are only read; the result is
 * not sorted: changed and added modules in the newer list's order, then the deleted ones in
 * the older list's order.
 */
void CompareSnapshots(const TModuleList& NewerList, const TModuleList& OlderList,
                      TModuleList& ComparisonList);

/** The same, moving each entry's users out of the list it comes from instead of copying them. */
void CompareSnapshotsTakingUsers(TModuleList& NewerList, TModuleList& OlderList, TModuleList& ComparisonList);
