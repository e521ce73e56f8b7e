/*
 * Filters a module list by hiding rows of its view, and moves the focus between the bar and the
 * list. Typing or toggling runs applyFilter, which gets one flag per list entry from the filter
 * and hands them to showRows, the place where rows are hidden or shown. Flags and the remembered
 * hidden state are indexed by list entry, not by view row, so they stay right when the view is
 * sorted. Nothing is filtered until openBar has made the filter and shown the bar.
 */
#include "lists/FindBar.h"

#include "platform/ProcessTable.h"
#include "snapshot/ModuleFilter.h"
#include "ui/Text.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>

TFindBar::TFindBar(QTreeWidget* view, const TModuleList* list, RowOfEntry rowOfEntry, QWidget* parent)
    : QWidget(parent), FView(view), FList(list), FRowOfEntry(std::move(rowOfEntry))
{
    // Without a mapping, entry and row numbers are taken to be the same, which holds for a view in
    // the list's own order.
    if (!FRowOfEntry)
        FRowOfEntry = [](int entry) { return entry; };
    setObjectName(QStringLiteral("FindBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(6);

    auto* label = new QLabel(tr("Find:"), this);
    txtFind = new QLineEdit(this);
    txtFind->setObjectName(QStringLiteral("txtFind"));
    txtFind->setPlaceholderText(tr("module name, path or package"));
    txtFind->setAccessibleName(tr("Find"));
    label->setBuddy(txtFind);
    chkStaleOnly = new QCheckBox(tr("&Stale only"), this);
    chkStaleOnly->setObjectName(QStringLiteral("chkStaleOnly"));
    chkStaleOnly->setToolTip(tr("Only modules that a process runs an old build of (deleted, replaced or modified on disk)"));
    lblCount = new QLabel(this);
    lblCount->setObjectName(QStringLiteral("lblCount"));
    btnClose = new QToolButton(this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    btnClose->setAutoRaise(true);
    btnClose->setToolTip(tr("Close the find bar and show the whole list (Esc)"));
    btnClose->setAccessibleName(tr("Close the find bar"));

    layout->addWidget(label);
    layout->addWidget(txtFind, 1);
    layout->addWidget(chkStaleOnly);
    // Hidden where the platform cannot tell module states, since the toggle would have nothing to
    // select by.
    chkStaleOnly->setVisible(platform::tellsModuleStates());
    layout->addWidget(lblCount);
    layout->addWidget(btnClose);

    connect(txtFind, &QLineEdit::textChanged, this, &TFindBar::applyFilter);
    connect(chkStaleOnly, &QCheckBox::toggled, this, &TFindBar::applyFilter);
    connect(btnClose, &QToolButton::clicked, this, &TFindBar::closeBar);
    txtFind->installEventFilter(this);
    chkStaleOnly->installEventFilter(this);
    // Esc in the list closes an open bar too, once Enter or Down has taken the focus there.
    FView->installEventFilter(this);
    hide();
}

// Defined here because the header only declares ModuleFilter, and the unique_ptr needs the
// complete type to delete it.
TFindBar::~TFindBar() = default;

void TFindBar::openBar()
{
    if (!FFilter)
        FFilter = std::make_unique<ModuleFilter>(*FList);
    // The bar must be shown before the filter is applied, because applyFilter returns at once
    // while the bar is hidden. Text left from the last use takes effect again here.
    show();
    applyFilter();
    txtFind->setFocus(Qt::ShortcutFocusReason);
    txtFind->selectAll();
}

void TFindBar::closeBar()
{
    hide();
    // The bar shows the whole list once closed, so it opens again without the stale filter.
    {
        // Unchecking would otherwise emit toggled and start applyFilter; all rows are shown in one
        // step below instead.
        const QSignalBlocker quiet(chkStaleOnly);
        chkStaleOnly->setChecked(false);
    }
    showRows(std::vector<bool>(FHidden.size(), true));
    FView->setFocus(Qt::OtherFocusReason);
    // Rows that reappear above the current one push it down, so it is brought back into view.
    if (QTreeWidgetItem* current = FView->currentItem())
        FView->scrollToItem(current);
}

void TFindBar::applyFilter()
{
    // isHidden tells whether the bar itself was hidden, so an open bar in a window that is not on
    // screen yet still filters.
    if (!FFilter || isHidden())
        return;
    showRows(FFilter->filter(toCore(txtFind->text()), chkStaleOnly->isChecked()));
    // FShown is set by showRows, so the label must be written after it.
    lblCount->setText(tr("%1 of %2").arg(FShown).arg(FList ? FList->Count() : 0));
}

// Takes one flag per entry, true for shown; an entry past the end of the vector counts as hidden.
// FHidden is compared instead of asking the view, so rows must not be hidden or shown elsewhere.
void TFindBar::showRows(const std::vector<bool>& shown)
{
    const int entries = FList ? FList->Count() : 0;
    FHidden.resize(static_cast<std::size_t>(entries), false);
    FShown = 0;
    const QModelIndex root;
    // Only rows whose state changes are touched: each change makes the view lay out again. The
    // view keeps a hidden row hidden when its order changes.
    for (int i = 0; i < entries; ++i) {
        const bool show = static_cast<std::size_t>(i) < shown.size() && shown[static_cast<std::size_t>(i)];
        // Counted before the skip below, so rows that keep their state are in the total too.
        FShown += show ? 1 : 0;
        // With FHidden {no, yes, no} and shown {yes, yes, no}, entry 0 is skipped, entry 1 is
        // shown again, entry 2 is hidden, and FShown ends at 2.
        if (FHidden[static_cast<std::size_t>(i)] == !show)
            continue;
        const int row = FRowOfEntry(i);
        if (row >= 0)
            FView->setRowHidden(row, root, !show);
        FHidden[static_cast<std::size_t>(i)] = !show;
    }
}

bool TFindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Esc pressed in the list is taken only while the bar is visible; otherwise it goes on to
        // the list's own handling.
        if (key->key() == Qt::Key_Escape && (watched != FView || isVisible())) {
            closeBar();
            return true;
        }
        // Enter or the arrow keys go on to the list, to its first row shown.
        if (watched == txtFind && FFilter && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            // Walks the rows in view order. When no row is shown, the current item stays as it is
            // and just the focus moves.
            for (int row = 0; row < FView->topLevelItemCount(); ++row) {
                if (!FView->isRowHidden(row, QModelIndex())) {
                    FView->setCurrentItem(FView->topLevelItem(row));
                    break;
                }
            }
            FView->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
