#include "lists/tsCompList.h"

#include "lists/tsClient.h"
#include "ui/Command.h"
#include "ui/HelpViewer.h"
#include "ui/ListFrame.h"
#include "ui/ModalDialog.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>

QPointer<TfrmCompareLists> frmCompareLists;

namespace {

// A list box in which a click or Space toggles exactly one item: Qt's multi-selection would
// also toggle every item the mouse is dragged over, and select all on Ctrl+A.
class TCompListBox : public QListWidget {
public:
    using QListWidget::QListWidget;

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override
    {
        if (event && event->type() == QEvent::MouseMove)
            return QItemSelectionModel::NoUpdate;
        return QListWidget::selectionCommand(index, event);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->matches(QKeySequence::SelectAll)) {
            event->ignore();
            return;
        }
        QListWidget::keyPressEvent(event);
    }
};

} // namespace

QPoint compareDialogPosition(QSize clientSize, QPoint frameClientOrigin)
{
    // C++ integer division truncates toward zero, as the placement asks.
    const int top = (clientSize.height() + 2 * frameClientOrigin.y()) / 2;
    const int left = (clientSize.width() + 2 * frameClientOrigin.x()) / 2;
    return {left, top};
}

TfrmCompareLists::TfrmCompareLists(ListFrame* frame)
    : QDialog(frame ? frame->frameWidget() : nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                         | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      FFrame(frame)
{
    setWindowTitle(tr("Compare Two Lists"));
    keepModalDialogShown(*this);
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));

    Label1 = new QLabel(tr("Select two lists for the comparison:"), this);

    lstboxCompList = new TCompListBox(this);
    lstboxCompList->setSelectionMode(QAbstractItemView::MultiSelection);
    lstboxCompList->setSortingEnabled(false);
    lstboxCompList->setUniformItemSizes(true);

    BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), tr("Cancel"), this);
    // A focused button takes Enter: on Cancel it cancels; elsewhere Enter is OK's.
    BitBtn2->setAutoDefault(true);

    btnOK = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), tr("OK"), this);
    btnOK->setDefault(true);
    layOut();

    setTabOrder(lstboxCompList, BitBtn2);
    setTabOrder(BitBtn2, btnOK);

    // Esc and the close box reject through QDialog itself; Cancel does the same.
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnOK, &QPushButton::clicked, this, &TfrmCompareLists::btnOKClick);
    connect(lstboxCompList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TfrmCompareLists::selectionChanged);

    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    // Owned by the dialog: while it is modal, a help window of the frame's would take no input.
    connect(help, &QShortcut::activated, this, [this] { runCommand(this, [this] { showHelp(this, 1); }); });

    FormCreate();
    lstboxCompList->setFocus();
}

void TfrmCompareLists::layOut()
{
    // The design holds at 8 points on 96 dpi; a larger font grows every measure with it.
    constexpr double kDesignFontPixels = 11;
    const double s = std::max(1.0, QFontInfo(font()).pixelSize() / kDesignFontPixels);
    const auto scaled = [s](int v) { return static_cast<int>(v * s + 0.5); };
    const QFontMetrics metrics(font());
    const auto buttonWidth = [&](const QPushButton* button) {
        return std::max(scaled(75), metrics.horizontalAdvance(button->text()) + button->iconSize().width() + scaled(20));
    };
    const int okWidth = buttonWidth(btnOK);
    const int cancelWidth = buttonWidth(BitBtn2);
    const int buttonHeight = std::max(scaled(25), metrics.height() + 10);
    const int width = std::max(scaled(295), scaled(56) + okWidth + scaled(35) + cancelWidth + scaled(54));
    Label1->move(scaled(5), scaled(10));
    Label1->resize(std::min(Label1->sizeHint().width(), width - scaled(10)), Label1->sizeHint().height());
    const int listTop = std::max(scaled(30), Label1->geometry().bottom() + 4);
    lstboxCompList->setGeometry(scaled(5), listTop, width - scaled(14), scaled(126));
    const int buttonTop = lstboxCompList->y() + lstboxCompList->height() + scaled(12);
    btnOK->setGeometry(scaled(56), buttonTop, okWidth, buttonHeight);
    BitBtn2->setGeometry(width - scaled(54) - cancelWidth, buttonTop, cancelWidth, buttonHeight);
    setFixedSize(width, std::max(scaled(201), buttonTop + buttonHeight + scaled(8)));
}

void TfrmCompareLists::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::FontChange && btnOK)
        layOut();
}

TfrmModuleClient* TfrmCompareLists::itemWindow(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= FWindows.size())
        return nullptr;
    return FWindows[static_cast<std::size_t>(index)].data();
}

void TfrmCompareLists::FormCreate()
{
    FSelecting = true;
    lstboxCompList->clear();
    FWindows.clear();
    if (FFrame) {
        for (QMdiSubWindow* child : FFrame->childrenByActivation()) {
            TfrmModuleClient* client = moduleClientOf(child);
            if (!client || client->IsComparison)
                continue;
            lstboxCompList->addItem(child->windowTitle());
            FWindows.emplace_back(client);
        }
        // The frame's client area is what lies below its caption and menu bars: the tool bar
        // and the MDI area, whose common top-left corner is the central widget's.
        QWidget* clientArea = FFrame->clientArea() ? FFrame->clientArea() : FFrame->mdiArea();
        const QPoint origin = clientArea->mapToGlobal(QPoint(0, 0));
        move(compareDialogPosition(size(), origin));
    }
    for (int row = 0; row < 2 && row < lstboxCompList->count(); ++row)
        lstboxCompList->item(row)->setSelected(true);
    if (lstboxCompList->count() > 0)
        lstboxCompList->selectionModel()->setCurrentIndex(lstboxCompList->model()->index(0, 0),
                                                          QItemSelectionModel::NoUpdate);
    btnOK->setEnabled(true);
    FSelecting = false;
}

void TfrmCompareLists::selectionChanged()
{
    if (!FSelecting)
        lstboxCompListClick();
}

void TfrmCompareLists::lstboxCompListClick()
{
    const int selected = static_cast<int>(lstboxCompList->selectedItems().size());
    if (selected < 2) {
        btnOK->setEnabled(false);
    } else if (selected > 2) {
        const int current = lstboxCompList->currentRow();
        for (int row = 0; row < lstboxCompList->count(); ++row) {
            QListWidgetItem* item = lstboxCompList->item(row);
            if (item->isSelected() && row != current) {
                FSelecting = true;
                item->setSelected(false);
                FSelecting = false;
                break;
            }
        }
    } else {
        btnOK->setEnabled(true);
    }
}

void TfrmCompareLists::btnOKClick()
{
    int first = -1;
    int second = -1;
    for (int row = 0; row < lstboxCompList->count() && second < 0; ++row) {
        if (!lstboxCompList->item(row)->isSelected())
            continue;
        if (first < 0)
            first = row;
        else
            second = row;
    }
    TfrmModuleClient* a = itemWindow(first);
    TfrmModuleClient* b = itemWindow(second);

    // The dialog ends with OK whatever becomes of the comparison; a failure to build it is
    // shown in the frame's error box once the dialog is out of the way.
    accept();
    if (!a || !b || !a->ModuleList || !b->ModuleList)
        return;
    TfrmModuleClient* newerWindow = a;
    TfrmModuleClient* olderWindow = b;
    if (b->CreatedAt > a->CreatedAt)
        std::swap(newerWindow, olderWindow);
    TModuleList* newer = newerWindow->ModuleList;
    TModuleList* older = olderWindow->ModuleList;
    const QString newerCaption = newerWindow->subWindow() ? newerWindow->subWindow()->windowTitle() : QString();
    const QString olderCaption = olderWindow->subWindow() ? olderWindow->subWindow()->windowTitle() : QString();
    runCommand(FFrame ? FFrame->frameWidget() : nullptr, [newer, older, newerCaption, olderCaption] {
        OpenModuleList(true, newer, older, newerCaption, olderCaption);
    });
}

void openCompareDialog(ListFrame& frame)
{
    frmCompareLists = new TfrmCompareLists(&frame);
    frmCompareLists->setAttribute(Qt::WA_DeleteOnClose);
    frmCompareLists->exec();
}
