#pragma once

#include <QDialog>
#include <QPointer>

class ListFrame;
class QLabel;
class QMdiSubWindow;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

/**
 * Find Module: every open list window and process that holds a module whose name, path or
 * package holds a text. Modeless; a double-click on a result shows its row in its window.
 */
class TfrmFindModule : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFindModule(QWidget* parent = nullptr);

    /** Fills the results for the text in txtName from the frame's open list windows. */
    void findModules();
    /** Activates the list window of a result and selects its module's row. */
    void showResult(QTreeWidgetItem* item);

    QLineEdit* txtName;
    QPushButton* btnFind;
    QTreeWidget* lvResults;
    QLabel* lblSummary;

private:
    /** The windows of the results, each once; a result keeps its window's index here. */
    QList<QPointer<QMdiSubWindow>> FWindows;
};

/** The Find Module window; null while none is open. */
extern QPointer<TfrmFindModule> frmFindModule;

/** Shows the Find Module window over the frame, made the first time. */
void openFindModule(ListFrame& frame);
