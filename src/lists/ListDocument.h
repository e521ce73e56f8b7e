#pragma once

#include "snapshot/ModuleTable.h"
#include "snapshot/SnapshotFile.h"

#include <vector>

class TfrmModuleClient;

/** The document of a list window, as tessaly-cli writes it: its list copied, its time, host and file dates. */
SnapshotDocument listDocument(const TfrmModuleClient& window);

/** Rows of a list window (indexes into its list, in the order given) as a table with a header line. */
std::string listTable(const TfrmModuleClient& window, const std::vector<int>& rows, ModuleTableFormat format);

/** Every row of a list window, in list order, as a table. */
std::string listTable(const TfrmModuleClient& window, ModuleTableFormat format);

/** The selected rows of the window as tab-separated text with a header line, onto the clipboard. */
void copySelectedRows(const TfrmModuleClient& window);
