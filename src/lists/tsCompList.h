#pragma once

#include <QDialog>
#include <QPoint>
#include <QPointer>
#include <QSize>

#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class ListFrame;
class TfrmModuleClient;

/**
 * Where the compare dialog's top-left corner goes: half its client size to the right of and
 * below the frame's client origin (screen coordinates), each half truncated toward zero.
 * The frame's own size plays no part.
 */
QPoint compareDialogPosition(QSize clientSize, QPoint frameClientOrigin);

/** The modal dialog that picks two snapshot windows and opens their comparison. */
class TfrmCompareLists : public QDialog {
    Q_OBJECT
public:
    /** Lists the snapshot windows of `frame`, places itself over the frame, preselects two. */
    explicit TfrmCompareLists(ListFrame* frame);

    QLabel* Label1 = nullptr;
    QListWidget* lstboxCompList = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QPushButton* btnOK = nullptr;

    /** The snapshot window that item `index` stands for; null once that window has gone. */
    TfrmModuleClient* itemWindow(int index) const;

public slots:
    void FormCreate();
    void lstboxCompListClick();
    void btnOKClick();

protected:
    void changeEvent(QEvent* event) override;

private:
    void selectionChanged();
    /** Places the controls from the design, grown with the font so that nothing is cut. */
    void layOut();

    ListFrame* FFrame;
    std::vector<QPointer<TfrmModuleClient>> FWindows;
    // Set while the dialog changes the selection itself, so that only the user's changes
    // reach lstboxCompListClick.
    bool FSelecting = false;
};

/** Shows the compare dialog over `frame`, modal; it frees itself when closed. */
void openCompareDialog(ListFrame& frame);

/** The latest compare dialog; null once it has been freed. */
extern QPointer<TfrmCompareLists> frmCompareLists;
