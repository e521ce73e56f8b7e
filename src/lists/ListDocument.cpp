#include "lists/ListDocument.h"

#include "lists/tsClient.h"
#include "ui/Text.h"

#include <QApplication>
#include <QClipboard>
#include <QTreeWidget>

#include <algorithm>
#include <memory>
#include <numeric>

SnapshotDocument listDocument(const TfrmModuleClient& window)
{
    SnapshotDocument document;
    document.createdAt = window.CreatedAt;
    document.comparison = window.IsComparison;
    document.unreadableProcesses = window.UnreadableProcesses;
    document.host = window.Host;
    document.fileDates = window.FileDates;
    if (!window.ModuleList)
        return document;
    const TModuleList& list = *window.ModuleList;
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        std::unique_ptr<TModuleData> copy = TModuleData::CreateCopy(*list.Objects(i));
        copy->Change = list.Objects(i)->Change;
        document.modules->AddObject(list.Strings(i), std::move(copy));
    }
    return document;
}

std::string listTable(const TfrmModuleClient& window, const std::vector<int>& rows, ModuleTableFormat format)
{
    std::vector<ModuleTableRow> table;
    table.reserve(rows.size());
    for (const int row : rows) {
        if (!window.ModuleList || row < 0 || row >= window.ModuleList->Count())
            continue;
        table.push_back({window.rowTexts(row), window.ModuleList->Objects(row)});
    }
    return moduleTable(table, window.IsComparison, format);
}

std::string listTable(const TfrmModuleClient& window, ModuleTableFormat format)
{
    std::vector<int> rows(window.ModuleList ? static_cast<std::size_t>(window.ModuleList->Count()) : 0);
    std::iota(rows.begin(), rows.end(), 0);
    return listTable(window, rows, format);
}

void copySelectedRows(const TfrmModuleClient& window)
{
    std::vector<int> rows;
    for (QTreeWidgetItem* item : window.lvModules->selectedItems())
        rows.push_back(window.lvModules->indexOfTopLevelItem(item));
    if (rows.empty())
        return;
    std::sort(rows.begin(), rows.end());
    QApplication::clipboard()->setText(fromCore(listTable(window, rows, ModuleTableFormat::Tsv)));
}
