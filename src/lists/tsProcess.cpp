/*
 * Shows the modules of one process as an MDI child, filled from a list window's capture without
 * reading the system again. The constructor asks modulesOfProcess for the matching indexes and
 * copies the list window's texts and pictures into its own rows, so these stay readable after that
 * window closes. Details and row menus are not built here: they are passed to the list window
 * through FSource with the index stored on the row, and depend on that window still being open.
 */
#include "lists/tsProcess.h"

#include "lists/tsClient.h"
#include "platform/ProcessTable.h"
#include "snapshot/ProcessModules.h"
#include "ui/ListFrame.h"
#include "ui/Command.h"
#include "ui/PictureLegend.h"
#include "ui/Pictures.h"
#include "ui/Text.h"

#include <QMdiArea>
#include <QMenu>

#include <memory>
#include <stdexcept>
#include <QMdiSubWindow>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

/** Where a row keeps the index of its module in the list window's list. */
constexpr int kSourceModuleRole = Qt::UserRole + 1;

} // namespace

// Process 1234 with the name "/usr/sbin/sshd" gives "Modules of 1234 sshd". A name that ends in a
// slash is kept whole, as nothing would be left after the cut.
QString processModulesCaption(std::uint32_t processId, const std::string& processName)
{
    std::string name = processName;
    // A kernel thread's "[comm]" has no folder; a path is named by its last part, as ps names it.
    if (const auto slash = name.find_last_of('/'); slash != std::string::npos && slash + 1 < name.size())
        name = name.substr(slash + 1);
    // Both values go into one arg call, so a "%1" or "%2" inside a process name is not taken for a
    // placeholder.
    return QObject::tr("Modules of %1 %2")
        .arg(fromCore(platform::formatProcessId(processId)), fromCore(name));
}

// Fills the view once, from the source as it is now. A source without a list leaves an empty,
// captioned view with FSource null and no signals connected.
TfrmProcessModules::TfrmProcessModules(const TfrmModuleClient& source, std::uint32_t processId,
                                       const std::string& processName, QWidget* parent)
    : QWidget(parent), ProcessID(processId)
{
    setObjectName(QStringLiteral("frmProcessModules"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    setWindowIcon(applicationIcon());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    lvModules = new QTreeWidget(this);
    lvModules->setObjectName(QStringLiteral("lvModules"));
    setUpModuleColumns(*lvModules);
    layout->addWidget(lvModules);

    setWindowTitle(processModulesCaption(processId, processName));
    if (!source.ModuleList)
        return;
    // The source is only read here, but opening details and making menus later need it non-const.
    // The QPointer becomes null when the list window is destroyed.
    FSource = const_cast<TfrmModuleClient*>(&source);
    QList<QTreeWidgetItem*> items;
    for (const std::int32_t index : modulesOfProcess(*source.ModuleList, processId, processName)) {
        // The rows read as the list window's own rows read, with its pictures and their legends.
        const int sourceRow = source.rowOfModule(index);
        const ModuleRowTexts texts = source.moduleRowTexts(index);
        auto* item = new QTreeWidgetItem;
        const std::string* cells[] = {&texts.module, &texts.usage, &texts.size, &texts.fileDate, &texts.fullPath};
        for (int c = 0; c < 5; ++c)
            item->setText(c, fromCore(*cells[c]));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        // A module without a row in the list window's view still gets its texts, but has no
        // picture or legend to take over.
        if (sourceRow >= 0) {
            const QModelIndex shown = source.Rows->index(sourceRow, 0);
            item->setIcon(0, shown.data(Qt::DecorationRole).value<QIcon>());
            item->setData(0, kPictureLegendRole, shown.data(kPictureLegendRole));
        }
        // Refers to the source's ModuleList and has meaning only together with FSource.
        item->setData(0, kSourceModuleRole, index);
        items.append(item);
    }
    lvModules->addTopLevelItems(items);
    // Column 4 is the full path; it is measured after the rows are in, since its width comes from
    // their contents.
    lvModules->resizeColumnToContents(4);

    // As in the list window: Enter or a double-click opens a row's details, the Menu key or a
    // right-click its row menu; both act on the list window's module.
    connect(lvModules, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        runCommand(this, [this, item] { openDetails(item); });
    });
    lvModules->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lvModules, &QWidget::customContextMenuRequested, this, [this](QPoint pos) {
        runCommand(this, [this, pos]() mutable {
            QTreeWidgetItem* item = lvModules->itemAt(pos);
            if (!item) {
                item = lvModules->currentItem();
                if (!item)
                    return;
                // Stays in viewport coordinates, as itemAt and mapToGlobal use them, and puts the
                // menu just below the current row.
                pos = lvModules->visualItemRect(item).bottomLeft();
            }
            lvModules->setCurrentItem(item);
            // The menu is owned here and freed when exec returns; it is null when the list window
            // has closed.
            std::unique_ptr<QMenu> menu(createRowMenu(item));
            if (menu)
                menu->exec(lvModules->viewport()->mapToGlobal(pos));
        });
    });
}

// The ok flag tells a stored 0, which is the first module, from a row that carries no index and
// would also read as 0. A null item leaves the flag false too, so both give -1.
int TfrmProcessModules::moduleIndexOf(const QTreeWidgetItem* item) const
{
    bool ok = false;
    const int index = item ? item->data(0, kSourceModuleRole).toInt(&ok) : -1;
    return ok ? index : -1;
}

// A row without a module is ignored silently, while a closed list window is reported to the user,
// as the row still looks usable.
void TfrmProcessModules::openDetails(const QTreeWidgetItem* item)
{
    const int index = moduleIndexOf(item);
    if (index < 0)
        return;
    if (!FSource || !FSource->ModuleList)
        failCommand(tr("The list window of %1 is closed, so the details of its modules are no longer at hand.")
                                     .arg(windowTitle()));
    FSource->openDetails(index);
}

// Gives null instead of failing when the list window is gone, so a right-click then simply shows
// no menu. The caller takes ownership of the menu.
QMenu* TfrmProcessModules::createRowMenu(const QTreeWidgetItem* item)
{
    const int index = moduleIndexOf(item);
    if (index < 0 || !FSource || !FSource->ModuleList)
        return nullptr;
    return FSource->createRowMenu(index);
}

// Checks for the frame before making anything. The view starts without a parent and belongs to the
// MDI subwindow once added.
TfrmProcessModules* openProcessModules(const TfrmModuleClient& source, std::uint32_t processId,
                                       const std::string& processName)
{
    if (!frmMain)
        throw std::logic_error("A process view needs the frame.");
    auto* view = new TfrmProcessModules(source, processId, processName);
    QMdiArea* area = frmMain->mdiArea();
    QMdiSubWindow* sub = area->addSubWindow(view);
    // Closing the subwindow frees it and, as its child, the view.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowIcon(applicationIcon());
    // At most 640 wide and at least 240 high: an area 1000 wide and a subwindow 180 high give 640
    // by 240, while an area 500 wide gives a width of 500.
    sub->resize(std::min(area->viewport()->width(), 640), std::max(sub->height(), 240));
    sub->show();
    area->setActiveSubWindow(sub);
    return view;
}
