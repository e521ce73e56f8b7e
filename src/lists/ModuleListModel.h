#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QList>
#include <QString>

#include <vector>

/** One row of a module list window: its cells as shown, its picture and what it sorts by. */
struct ModuleListRow {
    QString texts[5];
    /** The index into the window's imageList of the picture the row shows. */
    int image = 0;
    /** What the picture means, for its tooltip. */
    QString legend;
    /** What the usage, size and file date columns sort by; a row without a date sorts first. */
    qlonglong keys[3] = {0, 0, -1};
};

/**
 * The rows of a module list window, held by module index, and the order the view shows them
 * in. A sort reorders only the row-order map: the module column in the list's own order (by
 * module key), usage and size as numbers, the file date as a date, the path as text; equal
 * cells keep the list's own order.
 */
class TModuleListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TModuleListModel(QObject* parent = nullptr);

    /** Takes the rows (by module index) and the pictures they show; the order is the list's own. */
    void setRows(std::vector<ModuleListRow> rows, QList<QIcon> pictures);
    void clearRows();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    /** The module that row `row` shows; -1 for no such row. */
    int moduleOfRow(int row) const;
    /** The row that shows module `module`; -1 for none. */
    int rowOfModule(int module) const;
    /** The row shown at `row`, or null. */
    const ModuleListRow* rowAt(int row) const;

private:
    std::vector<ModuleListRow> FRows; // by module index
    std::vector<int> FOrder;          // module index by row
    std::vector<int> FRowOf;          // row by module index
    QList<QIcon> FPictures;
};
