#pragma once

#include "snapshot/ModuleTable.h"
#include "snapshot/SnapshotFile.h"

#include <vector>

class TfrmModuleClient;

/** The document of a list window, as tessaly-cli writes it: its list copied, its time, host and file dates. */
SnapshotDocument listDocument(const TfrmModuleClient& window);

/** Entries of a list window's list (in the order given) as a table with a header line, as their rows read. */
std::string listTable(const TfrmModuleClient& window, const std::vector<int>& entries, ModuleTableFormat format);

/** Every row of a list window, in the order the view shows them, as a table. */
std::string listTable(const TfrmModuleClient& window, ModuleTableFormat format);

/** The selected rows of the window, in the view's order, as tab-separated text with a header line, onto the clipboard. */
void copySelectedRows(const TfrmModuleClient& window);
