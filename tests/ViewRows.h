#pragma once

// Reading and choosing the rows of a list view through its model, as a user sees them.

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QTreeView>

#include <algorithm>

inline int rowCount(const QTreeView* view)
{
    return view->model() ? view->model()->rowCount() : 0;
}

inline QModelIndex cellIndex(const QTreeView* view, int row, int column = 0)
{
    return view->model()->index(row, column);
}

inline QVariant cellData(const QTreeView* view, int row, int column, int role)
{
    return cellIndex(view, row, column).data(role);
}

inline QString cellText(const QTreeView* view, int row, int column)
{
    return cellData(view, row, column, Qt::DisplayRole).toString();
}

/** The rectangle of row `row` in the view's viewport. */
inline QRect rowRect(const QTreeView* view, int row)
{
    return view->visualRect(cellIndex(view, row, 0));
}

/** Adds row `row` to the selection, as a press on it does. */
inline void selectRow(QTreeView* view, int row)
{
    view->selectionModel()->select(cellIndex(view, row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

/** The rows whose cell in `column` reads `text`, top to bottom. */
inline QList<int> rowsOfText(const QTreeView* view, const QString& text, int column = 0)
{
    QList<int> rows;
    for (int row = 0; row < rowCount(view); ++row)
        if (cellText(view, row, column) == text)
            rows << row;
    return rows;
}

/** The first row whose cell in `column` reads `text`, or -1. */
inline int rowOfText(const QTreeView* view, const QString& text, int column = 0)
{
    const QList<int> rows = rowsOfText(view, text, column);
    return rows.isEmpty() ? -1 : rows.first();
}

/** The rows selected, top to bottom. */
inline QList<int> selectedRowNumbers(const QTreeView* view)
{
    QList<int> rows;
    for (const QModelIndex& index : view->selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

/** Makes row `row` the current one, selecting it, as a click or the arrow keys do. */
inline void setCurrentRow(QTreeView* view, int row)
{
    view->setCurrentIndex(cellIndex(view, row, 0));
}

/** The current row, or -1. */
inline int currentRow(const QTreeView* view)
{
    const QModelIndex index = view->currentIndex();
    return index.isValid() ? index.row() : -1;
}

inline bool isRowSelected(const QTreeView* view, int row)
{
    return view->selectionModel()->isRowSelected(row, QModelIndex());
}

/** The title of column `column` as the view's header shows it. */
inline QString headerText(const QTreeView* view, int column)
{
    return view->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}
