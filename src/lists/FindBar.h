#pragma once

#include "snapshot/ModuleData.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class ModuleFilter;
class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QTreeView;

/**
 * The find bar above a module list: the rows whose module name, path or package hold the text
 * typed, case-folded, and with "Stale only" those whose module a process runs an old build of.
 * It only hides rows of the list view; the list and its rows stay as they are, so what reads
 * the rows by index (the report, the details dialog) sees the whole list.
 */
class TFindBar : public QWidget {
    Q_OBJECT
public:
    /** The row of `view` that shows entry i of the list, whatever order the view is in. */
    using RowOfEntry = std::function<int(int entry)>;
    /** `view` shows `list`; both must outlive the bar. Without `rowOfEntry`, row i shows entry i. */
    TFindBar(QTreeView* view, const TModuleList* list, RowOfEntry rowOfEntry = {}, QWidget* parent = nullptr);
    ~TFindBar() override;

    /** Shows the bar and puts the focus into its text, all of it selected. */
    void openBar();
    /** Hides the bar, shows every row again and gives the focus back to the list. */
    void closeBar();
    /** Applies the text and the toggle to the rows. */
    void applyFilter();

    /** The number of rows shown, and of all rows. */
    int shownRows() const { return FShown; }

    QLineEdit* txtFind;
    QCheckBox* chkStaleOnly;
    QLabel* lblCount;
    QToolButton* btnClose;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showRows(const std::vector<bool>& shown);

    QTreeView* FView;
    const TModuleList* FList;
    RowOfEntry FRowOfEntry;
    std::unique_ptr<ModuleFilter> FFilter; // made when the bar first opens
    std::vector<bool> FHidden; // by entry
    int FShown = 0;
};
