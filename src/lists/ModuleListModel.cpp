/*
 * Serves a flat table of five columns to a view and sorts it without moving the rows. FRows stays
 * in module order; FOrder gives the module of each view row, and FRowOf is its inverse. The two
 * maps must change together: setRows resets both to the list's order, and sort reorders the first
 * and rebuilds the second from it. Lookups by view row go through FOrder, so the cells follow a
 * sort without further work.
 */
#include "lists/ModuleListModel.h"
#include "lists/tsClient.h"
#include "ui/PictureLegend.h"

#include <algorithm>

TModuleListModel::TModuleListModel(QObject* parent) : QAbstractTableModel(parent) {}

// Replaces everything inside a model reset, which invalidates the view's indexes and selection. An
// earlier sort is dropped; a caller that wants it back must sort again.
void TModuleListModel::setRows(std::vector<ModuleListRow> rows, QList<QIcon> pictures)
{
    beginResetModel();
    FRows = std::move(rows);
    FPictures = std::move(pictures);
    FOrder.resize(FRows.size());
    FRowOf.resize(FRows.size());
    for (std::size_t i = 0; i < FRows.size(); ++i)
        FOrder[i] = FRowOf[i] = static_cast<int>(i);
    endResetModel();
}

void TModuleListModel::clearRows()
{
    setRows({}, {});
}

int TModuleListModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children, so a valid parent has none to count.
    return parent.isValid() ? 0 : static_cast<int>(FOrder.size());
}

int TModuleListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 5;
}

// The pointer leads into FRows: it keeps naming the same module across a sort, but is invalid
// after the next setRows.
const ModuleListRow* TModuleListModel::rowAt(int row) const
{
    if (row < 0 || static_cast<std::size_t>(row) >= FOrder.size())
        return nullptr;
    return &FRows[static_cast<std::size_t>(FOrder[static_cast<std::size_t>(row)])];
}

int TModuleListModel::moduleOfRow(int row) const
{
    if (row < 0 || static_cast<std::size_t>(row) >= FOrder.size())
        return -1;
    return FOrder[static_cast<std::size_t>(row)];
}

int TModuleListModel::rowOfModule(int module) const
{
    if (module < 0 || static_cast<std::size_t>(module) >= FRowOf.size())
        return -1;
    return FRowOf[static_cast<std::size_t>(module)];
}

QVariant TModuleListModel::data(const QModelIndex& index, int role) const
{
    const ModuleListRow* row = index.isValid() ? rowAt(index.row()) : nullptr;
    if (!row || index.column() < 0 || index.column() >= 5)
        return {};
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return row->texts[column];
    case Qt::TextAlignmentRole:
        if (column == 1 || column == 2)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return {};
    case Qt::DecorationRole:
        // value() gives an empty icon for an index outside the list, so a wrong picture number
        // shows nothing.
        if (column == 0)
            return FPictures.value(row->image);
        return {};
    case kPictureLegendRole:
        if (column == 0)
            return row->legend;
        return {};
    default:
        return {};
    }
}

QVariant TModuleListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= 5)
        return {};
    if (role == Qt::DisplayRole)
        return moduleColumnTitles().value(section);
    if (role == Qt::TextAlignmentRole && (section == 1 || section == 2))
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    return {};
}

Qt::ItemFlags TModuleListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

void TModuleListModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= 5)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Read after layoutAboutToBeChanged, since views may save their selection as persistent
    // indexes in answer to that signal. Each index's module is noted now, while FOrder still holds
    // the old order.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> modules;
    modules.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& index : before)
        modules.push_back(moduleOfRow(index.row()));
    // Compares two module indexes, not rows. Columns 1 to 3 use keys[0] to keys[2]; column 0 has
    // no branch and falls through to the index comparison, which is the list's own order.
    auto less = [this, column](int a, int b) {
        const ModuleListRow& x = FRows[static_cast<std::size_t>(a)];
        const ModuleListRow& y = FRows[static_cast<std::size_t>(b)];
        if (column >= 1 && column <= 3) {
            if (x.keys[column - 1] != y.keys[column - 1])
                return x.keys[column - 1] < y.keys[column - 1];
        } else if (column == 4) {
            const int cells = x.texts[4].compare(y.texts[4]);
            if (cells != 0)
                return cells < 0;
        }
        // Breaking ties by index leaves no two modules equal, so the result is fixed although
        // std::sort is not stable.
        return a < b;
    };
    // Descending swaps the arguments and so gives the exact reverse, ties included. With keys 5,
    // 9, 5 for modules 0, 1, 2, ascending gives 0, 2, 1 and descending 1, 2, 0.
    if (order == Qt::AscendingOrder)
        std::sort(FOrder.begin(), FOrder.end(), less);
    else
        std::sort(FOrder.begin(), FOrder.end(), [&less](int a, int b) { return less(b, a); });
    // FOrder {2, 0, 1} gives FRowOf {1, 2, 0}. This must be done before rowOfModule is called
    // below.
    for (std::size_t row = 0; row < FOrder.size(); ++row)
        FRowOf[static_cast<std::size_t>(FOrder[row])] = static_cast<int>(row);
    QModelIndexList after;
    after.reserve(before.size());
    // Each old index is paired with the new row of the same module, in the same column, so
    // selection and current row follow their modules. Both lists must run in the same order.
    for (qsizetype i = 0; i < before.size(); ++i)
        after.append(index(rowOfModule(modules[static_cast<std::size_t>(i)]), before[i].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
