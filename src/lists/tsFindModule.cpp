/*
 * Searches the list windows open in the frame for modules that match a typed text, and lists one
 * row for each process found using such a module. A search runs a ModuleFilter over each window's
 * list and leaves two numbers on a row: the place of its window in FWindows and the index of its
 * module in that window's list. Activating a row turns them back into a window and a view row. The
 * rows are a record of the last search and do not follow later changes, so showResult looks up
 * both the window and the row anew.
 */
#include "lists/tsFindModule.h"

#include "lists/tsClient.h"
#include "platform/KeyCompare.h"
#include "platform/ProcessTable.h"
#include "snapshot/ModuleFilter.h"
#include "ui/Command.h"
#include "ui/ListFrame.h"
#include "ui/Text.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

QPointer<TfrmFindModule> frmFindModule;

namespace {

// Holds a position in FWindows rather than a pointer, so a window destroyed since the search reads
// back as null.
constexpr int kWindowRole = Qt::UserRole;
// Holds the index in the window's ModuleList, not the view's row; rowOfModule translates it when
// the result is activated.
constexpr int kRowRole = Qt::UserRole + 1;

} // namespace

TfrmFindModule::TfrmFindModule(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmFindModule"));
    // Closing frees the dialog, which nulls frmFindModule; the next openFindModule then builds a
    // new one with no text and no results.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(tr("Find Module"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));

    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(tr("&Module name, path or package:"), this);
    txtName = new QLineEdit(this);
    txtName->setObjectName(QStringLiteral("txtName"));
    label->setBuddy(txtName);
    btnFind = new QPushButton(tr("&Find"), this);
    btnFind->setDefault(true);
    row->addWidget(label);
    row->addWidget(txtName, 1);
    row->addWidget(btnFind);
    layout->addLayout(row);

    lvResults = new QTreeWidget(this);
    lvResults->setObjectName(QStringLiteral("lvResults"));
    lvResults->setRootIsDecorated(false);
    // Lets the view measure one row instead of all of them, which holds because the cells are
    // single lines in one font.
    lvResults->setUniformRowHeights(true);
    lvResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvResults->setAllColumnsShowFocus(true);
    // Captions differ at their ends (" — FILE") and paths in their last parts.
    lvResults->setTextElideMode(Qt::ElideMiddle);
    lvResults->setColumnCount(4);
    lvResults->setHeaderLabels({tr("List"), tr("Module"), tr("Process ID"), tr("Process Name")});
    lvResults->header()->resizeSection(0, 200);
    lvResults->header()->resizeSection(1, 140);
    lvResults->header()->resizeSection(2, 70);
    lvResults->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(lvResults, 1);

    lblSummary = new QLabel(this);
    lblSummary->setTextFormat(Qt::PlainText); // it quotes what was typed
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblSummary, 1);
    bottom->addWidget(buttons);
    layout->addLayout(bottom);

    connect(btnFind, &QPushButton::clicked, this, [this] { runCommand(this, [this] { findModules(); }); });
    connect(txtName, &QLineEdit::returnPressed, this, [this] { runCommand(this, [this] { findModules(); }); });
    connect(lvResults, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { runCommand(this, [this, item] { showResult(item); }); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    resize(620, 360);
}

// Discards the previous results before looking at the text, so an empty or blank text leaves an
// empty table and a hint instead of old rows.
void TfrmFindModule::findModules()
{
    lvResults->clear();
    // Cleared together with the rows, because the indexes stored on them refer to this list.
    FWindows.clear();
    const QString text = txtName->text().trimmed();
    if (text.isEmpty()) {
        lblSummary->setText(tr("Type a part of a module's name, path or package."));
        return;
    }
    // Folded once ahead of the loops; the filter is handed the folded text for each module.
    const std::string folded = platform::foldKey(toCore(text));
    QList<QTreeWidgetItem*> rows;
    int windows = 0;
    if (frmMain) {
        for (QMdiSubWindow* child : frmMain->childrenByActivation()) {
            // The frame's children include windows of other kinds; those, and list windows without
            // a list, are passed over.
            const TfrmModuleClient* client = moduleClientOf(child);
            if (!client || !client->ModuleList)
                continue;
            const TModuleList& list = *client->ModuleList;
            const ModuleFilter filter(list);
            bool found = false;
            // The place this window will take if a module matches, since it is appended after its
            // rows are made. With two windows already kept, the rows get 2 and the append below
            // fills position 2; a window without a match uses up no number.
            const auto windowIndex = static_cast<int>(FWindows.size());
            for (std::int32_t i = 0; i < list.Count(); ++i) {
                if (!filter.matches(i, folded, false))
                    continue;
                found = true;
                const TModuleData& module = *list.Objects(i);
                auto addRow = [&](const QString& pid, const QString& name) {
                    auto* item = new QTreeWidgetItem({child->windowTitle(), fromCore(list.Strings(i)), pid, name});
                    item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
                    item->setToolTip(1, plainToolTip(fromCore(module.ModulePath)));
                    item->setData(0, kWindowRole, windowIndex);
                    item->setData(0, kRowRole, i);
                    rows.append(item);
                };
                // A module without processes still gets one row, with both process cells blank;
                // one with three processes gets three rows.
                if (module.Processes->Count() == 0)
                    addRow(QString(), QString());
                for (std::int32_t p = 0; p < module.Processes->Count(); ++p) {
                    // The entry's object may be null; the process name is still shown and the id
                    // cell stays blank.
                    const TProcessData* process = module.Processes->Objects(p);
                    addRow(process ? fromCore(platform::formatProcessId(process->ProcessID)) : QString(),
                           fromCore(module.Processes->Strings(p)));
                }
            }
            if (found) {
                FWindows.append(child);
                ++windows;
            }
        }
    }
    lvResults->addTopLevelItems(rows);
    // Counts rows, not modules: one module used by three processes in a single list reads "3
    // results in 1 list".
    lblSummary->setText(rows.isEmpty() ? tr("No open list holds a module matching \"%1\".").arg(text)
                                       : (rows.size() == 1 ? tr("1 result") : tr("%1 results").arg(rows.size())) +
                                             (windows == 1 ? tr(" in 1 list") : tr(" in %1 lists").arg(windows)));
}

// Resolves the stored numbers in two steps, window first and then row, and stops at the first that
// no longer leads anywhere.
void TfrmFindModule::showResult(QTreeWidgetItem* item)
{
    if (!item || !frmMain)
        return;
    const int windowIndex = item->data(0, kWindowRole).toInt();
    // A number out of range and a destroyed window both end as null here.
    QMdiSubWindow* child = windowIndex >= 0 && windowIndex < FWindows.size() ? FWindows[windowIndex].data() : nullptr;
    // The window may have closed since the search.
    if (!child) {
        lblSummary->setText(tr("That list window is closed."));
        return;
    }
    TfrmModuleClient* client = moduleClientOf(child);
    if (!client)
        return;
    frmMain->mdiArea()->setActiveSubWindow(child);
    // Negative when the window's view has no row for the module; the window is then in front but
    // its selection is left as it was.
    const int row = client->rowOfModule(item->data(0, kRowRole).toInt());
    if (row >= 0) {
        const QModelIndex target = client->Rows->index(row, 0);
        client->lvModules->setCurrentIndex(target);
        client->lvModules->scrollTo(target);
    }
}

// Reuses the open dialog, so its text and results are still there when the command is given again;
// the frame's widget is the parent.
void openFindModule(ListFrame& frame)
{
    if (!frmFindModule)
        frmFindModule = new TfrmFindModule(frame.frameWidget());
    frmFindModule->show();
    frmFindModule->raise();
    frmFindModule->activateWindow();
    frmFindModule->txtName->setFocus();
}
