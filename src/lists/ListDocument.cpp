/*
 * Turns a list window's contents into a snapshot document or a text table, and puts selected rows
 * on the clipboard. The table functions work on entry numbers of the module list: view rows are
 * first translated with moduleIndexOfRow, in view order, and one shared listTable then builds the
 * text.
 */
#include "lists/ListDocument.h"

#include "lists/tsClient.h"
#include "ui/Text.h"

#include <QApplication>
#include <QClipboard>
#include <QTreeWidget>

#include <algorithm>
#include <memory>

SnapshotDocument listDocument(const TfrmModuleClient& window)
{
    SnapshotDocument document;
    document.createdAt = window.CreatedAt;
    document.comparison = window.IsComparison;
    document.unreadableProcesses = window.UnreadableProcesses;
    document.captureNote = window.CaptureNote;
    document.host = window.Host;
    document.fileDates = window.FileDates;
    if (window.IsComparison) {
        document.newer = toCore(window.NewerCaption);
        document.older = toCore(window.OlderCaption);
    }
    // A window without a list still gives a document, with its time, host and notes but no modules
    // added.
    if (!window.ModuleList)
        return document;
    const TModuleList& list = *window.ModuleList;
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        // The window keeps its own entries; the copy's ownership passes to the document's list.
        // Change is set on the copy separately.
        std::unique_ptr<TModuleData> copy = TModuleData::CreateCopy(*list.Objects(i));
        copy->Change = list.Objects(i)->Change;
        document.modules->AddObject(list.Strings(i), std::move(copy));
    }
    return document;
}

std::string listTable(const TfrmModuleClient& window, const std::vector<int>& entries, ModuleTableFormat format)
{
    std::vector<ModuleTableRow> table;
    table.reserve(entries.size());
    for (const int entry : entries) {
        // Numbers outside the list are dropped, so the table may have fewer rows than entries were
        // given.
        if (!window.ModuleList || entry < 0 || entry >= window.ModuleList->Count())
            continue;
        ModuleRowTexts texts = window.moduleRowTexts(entry);
        if (format == ModuleTableFormat::Csv) {
            // A table for other programs gives its dates as ISO 8601, whatever the locale shows.
            const auto date = window.FileDates.find(window.ModuleList->Objects(entry)->ModulePath);
            // A module with no entry in FileDates, or one whose date is unset, gets an empty cell.
            texts.fileDate = date != window.FileDates.end() && date->second ? platform::isoDate(*date->second) : std::string();
        }
        table.push_back({std::move(texts), window.ModuleList->Objects(entry)});
    }
    return moduleTable(table, window.IsComparison, format);
}

std::string listTable(const TfrmModuleClient& window, ModuleTableFormat format)
{
    std::vector<int> entries;
    for (int row = 0; row < window.Rows->rowCount(); ++row)
        entries.push_back(window.moduleIndexOfRow(row));
    return listTable(window, entries, format);
}

void copySelectedRows(const TfrmModuleClient& window)
{
    std::vector<int> rows;
    for (const QModelIndex& index : window.lvModules->selectionModel()->selectedRows())
        rows.push_back(index.row());
    // With nothing selected the clipboard keeps what it held.
    if (rows.empty())
        return;
    // The selection model promises no order. Sorting has to come before the translation to
    // entries: rows 7 and 2 become 2 and 7, as on screen, while sorted entry numbers would give
    // the list's order instead.
    std::sort(rows.begin(), rows.end());
    std::vector<int> entries;
    for (const int row : rows)
        entries.push_back(window.moduleIndexOfRow(row));
    QApplication::clipboard()->setText(fromCore(listTable(window, entries, ModuleTableFormat::Tsv)));
}
