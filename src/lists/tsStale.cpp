/*
 * Finds processes that still run replaced libraries and shows them in an MDI window as a tree, a
 * library on top and its processes below. FormCreate makes one walk of the process table, recorded
 * in FWalk, and derives the report, the verdict and the rows from it, in that order. Top rows
 * carry an index into FReport.libraries, through which selection, details and row menus find their
 * library again. Details replay the recorded walk rather than reading the processes anew, so they
 * agree with the rows.
 */
#include "lists/tsStale.h"

#include "lists/tsClient.h"
#include "lists/tsDetail.h"
#include "lists/tsVerdict.h"
#include "platform/HostName.h"
#include "platform/KeyCompare.h"
#include "platform/RecordingProcessTable.h"
#include "snapshot/StaleRow.h"
#include "ui/Command.h"
#include "ui/ListFrame.h"
#include "ui/PictureLegend.h"
#include "ui/Pictures.h"
#include "ui/Text.h"
#include "ui/WaitCursor.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QCloseEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <stdexcept>
#include <unordered_set>

namespace {


/** Keeps of the walk only the modules named as a listed library is, and the processes that map one. */
void keepListedModules(std::vector<platform::RecordedProcessTable::Process>& walk, const StaleReport& report)
{
    // Built with the function moduleOf later searches by, so the modules it will ask for survive
    // the trimming.
    std::unordered_set<std::string> keys;
    for (const auto& library : report.libraries)
        keys.insert(staleLibraryKey(library));
    std::vector<platform::RecordedProcessTable::Process> kept;
    for (auto& process : walk) {
        // A process recorded with an error is dropped whole, whatever modules it has.
        if (process.error != platform::TableError::None)
            continue;
        // Compares names without folders, so a module of the same name from another folder is kept
        // as well.
        std::erase_if(process.modules, [&keys](const platform::ModuleEntry& module) {
            return !keys.contains(platform::upperCaseAscii(module.szModule));
        });
        if (!process.modules.empty())
            kept.push_back(std::move(process));
    }
    // The entries kept were moved out of the old vector, which is replaced here before anything
    // reads it again.
    walk = std::move(kept);
}

/** Where a top row keeps the index of its library in the report. */
constexpr int kLibraryRole = Qt::UserRole;
// Must agree with the header labels and with the column numbers 0 to 9 that fillRows writes.
constexpr int kStaleColumns = 10;

} // namespace

// States that isStale refuses get the plain dot; staleStateLegend splits them the same way, so
// picture and legend must change together.
QIcon staleStatePicture(platform::ModuleState state)
{
    return rowIcon(platform::isStale(state) ? QStringLiteral("stale") : QStringLiteral("dot"));
}

QString staleStateLegend(platform::ModuleState state)
{
    return platform::isStale(state) ? rowPictureLegend(QStringLiteral("stale"))
                                    : QObject::tr("replaced by the same build: nothing to restart");
}

QString staleLibrariesCaption(platform::TDateTime createdAt)
{
    return QObject::tr("Stale libraries at ") + fromCore(platform::formatDateTime(createdAt));
}

TStaleListView::TStaleListView(QWidget* parent) : QTreeWidget(parent) {}

// Offers a tooltip event to the picture legend first and leaves it to the tree when that declines,
// so ordinary tooltips keep working.
bool TStaleListView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && showPictureLegend(*this, *static_cast<QHelpEvent*>(event)))
        return true;
    return QTreeWidget::viewportEvent(event);
}

TfrmStaleLibraries::TfrmStaleLibraries(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmStaleLibraries"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    setWindowIcon(applicationIcon());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    pnlVerdict = new TVerdictPanel(this);
    layout->addWidget(pnlVerdict);

    // The tree and the notice share one place in the layout; fillRows decides which of them is in
    // front.
    FPlace = new QStackedWidget(this);
    lvLibraries = new TStaleListView(FPlace);
    lvLibraries->setObjectName(QStringLiteral("lvLibraries"));
    lvLibraries->setUniformRowHeights(true);
    lvLibraries->setSelectionMode(QAbstractItemView::SingleSelection);
    lvLibraries->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvLibraries->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvLibraries->setAllColumnsShowFocus(true);
    // A double-click opens the library's details; it must not fold its processes away as well.
    lvLibraries->setExpandsOnDoubleClick(false);
    lvLibraries->setIconSize(QSize(16, 16));
    // Each column has one meaning: a library row fills the library's columns, a process row
    // below it the process's; the first names the row, as a tree's first column does.
    lvLibraries->setColumnCount(kStaleColumns);
    lvLibraries->setHeaderLabels({tr("Library or Process ID"), tr("State"), tr("Package"), tr("Upgraded At"),
                                  tr("Running Build-ID"), tr("On-Disk Build-ID"), tr("Executable"), tr("Unit"), tr("User"),
                                  tr("Restart With")});
    lvLibraries->setContextMenuPolicy(Qt::CustomContextMenu);
    lvLibraries->header()->setStretchLastSection(false);
    lvLibraries->header()->setSectionsMovable(false);
    FPlace->addWidget(lvLibraries);

    lblNothing = new QLabel(FPlace);
    lblNothing->setTextFormat(Qt::PlainText);
    lblNothing->setObjectName(QStringLiteral("lblNothing"));
    lblNothing->setAlignment(Qt::AlignCenter);
    lblNothing->setWordWrap(true);
    lblNothing->setMargin(12);
    lblNothing->setAutoFillBackground(true);
    lblNothing->setBackgroundRole(QPalette::Base);
    FPlace->addWidget(lblNothing);
    layout->addWidget(FPlace, 1);

    lblSummary = new QLabel(this);
    lblSummary->setTextFormat(Qt::PlainText);
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    lblSummary->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(lblSummary);

    lblUnreadable = new QLabel(this);
    lblUnreadable->setTextFormat(Qt::PlainText);
    lblUnreadable->setObjectName(QStringLiteral("lblUnreadable"));
    lblUnreadable->setContentsMargins(4, 0, 4, 2);
    lblUnreadable->setWordWrap(true);
    // Stays hidden until fillRows knows how many processes could not be read.
    lblUnreadable->hide();
    layout->addWidget(lblUnreadable);

    connect(lvLibraries, &QTreeWidget::itemActivated, this,
            [this] { runCommand(this, [this] { lvLibrariesDblClick(); }); });
    connect(lvLibraries, &QWidget::customContextMenuRequested, this, [this](QPoint pos) {
        runCommand(this, [this, pos]() mutable {
            QTreeWidgetItem* item = lvLibraries->itemAt(pos);
            if (!item) {
                // The Menu key asks for the current row's menu, shown below that row.
                item = lvLibraries->currentItem();
                if (!item)
                    return;
                pos = lvLibraries->visualItemRect(item).bottomLeft();
            }
            // The clicked row becomes current first, so the selection shows which row the menu is
            // for.
            lvLibraries->setCurrentItem(item);
            std::unique_ptr<QMenu> menu(createRowMenu(item));
            if (menu)
                menu->exec(lvLibraries->viewport()->mapToGlobal(pos));
        });
    });

    // Comes last because it fills the widgets made above. The walk thus runs inside the
    // constructor, and an exception from it means that no window comes into being.
    FormCreate();
}

TfrmStaleLibraries::~TfrmStaleLibraries() = default;

// The order matters: the verdict needs the whole walk, the trimming needs the report, and the rows
// need both report and verdict.
void TfrmStaleLibraries::FormCreate()
{
    const WaitCursor wait;
    // Without a frame the system's own table is used, with empty StaleFacts below.
    std::unique_ptr<platform::ProcessTable> table =
        frmMain ? frmMain->newProcessTable() : platform::makeSystemProcessTable();
    if (table) {
        // Keeps in FWalk what the search reads from the table, so that the verdict and later
        // details need no second walk.
        platform::RecordingProcessTable recording(*table, FWalk);
        FReport = findStaleLibraries(recording, frmMain ? frmMain->staleFacts() : StaleFacts{});
        FReport.host = platform::hostName();
        // Gathered before keepListedModules runs, since an interpreter that maps none of the
        // listed libraries would be gone from the walk afterwards.
        std::vector<StaleProcess> interpreters;
        for (const auto& process : FWalk)
            if (isInterpreter(process.entry.szExeFile))
                interpreters.push_back({process.entry.th32ProcessID, process.entry.szExeFile, process.entry.unit, process.entry.user});
        FVerdict = judgeWindowVerdict(FReport, interpreters);
        // From here on FWalk holds just what moduleOf needs, which keeps the memory held by an
        // open window small.
        keepListedModules(FWalk, FReport);
    }
    pnlVerdict->setVerdict(FVerdict);
    // Without a captured process table there is nothing to judge, so the panel gives way to the
    // notice.
    pnlVerdict->setVisible(FReport.captured);
    fillRows();
    // Taken once the walk is done; OpenStaleLibraries puts this time in the caption.
    CreatedAt = platform::now();
}

// Rebuilds the tree from FReport and FVerdict and picks what the window shows. Library rows fill
// columns 0 to 5; process rows fill 0 and 6 to 9.
void TfrmStaleLibraries::fillRows()
{
    lvLibraries->clear();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(FReport.libraries.size()));
    for (std::size_t i = 0; i < FReport.libraries.size(); ++i) {
        const StaleLibrary& library = FReport.libraries[i];
        const StaleLibraryTexts texts = formatStaleLibrary(library);
        auto* row = new QTreeWidgetItem;
        row->setText(0, fromCore(texts.path));
        row->setText(1, fromCore(texts.state));
        row->setText(2, fromCore(texts.package));
        row->setText(3, fromCore(texts.upgradedAt));
        // An unknown build-id leaves its cell empty, here and in the next column.
        row->setText(4, fromCore(library.runningBuildId.value_or(std::string())));
        row->setText(5, fromCore(library.diskBuildId.value_or(std::string())));
        row->setIcon(0, staleStatePicture(library.state));
        // Rows are added in the report's order, so this number equals the row's position, which
        // libraryItem relies on.
        row->setData(0, kLibraryRole, static_cast<int>(i));
        row->setData(0, kPictureLegendRole, staleStateLegend(library.state));
        for (const StaleProcess& process : library.processes) {
            const StaleProcessTexts p = formatStaleProcess(process);
            auto* child = new QTreeWidgetItem(row);
            child->setText(0, fromCore(p.processId));
            child->setText(6, fromCore(p.processName));
            child->setText(7, fromCore(p.unit));
            child->setText(8, fromCore(p.user));
            child->setText(9, restartPlaceText(FVerdict, process.processId));
            // Replaces the default flags as a whole: the row can be selected, and the tree need
            // not look for children under it.
            child->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
        }
        rows.append(row);
    }
    lvLibraries->addTopLevelItems(rows);
    // Must come before the columns are sized: folded process rows are not measured, and columns 6
    // to 9 have text in those rows alone.
    lvLibraries->expandAll();
    for (int c = 0; c < lvLibraries->columnCount(); ++c)
        lvLibraries->resizeColumnToContents(c);

    // Tested ahead of the empty list, because a failed read also leaves no libraries and must not
    // pass for a system with nothing stale.
    if (!FReport.captured) {
        lblNothing->setText(tr("The process table could not be read, so nothing is known of the processes."));
        FPlace->setCurrentWidget(lblNothing);
        lblSummary->hide();
    } else if (FReport.libraries.empty()) {
        lblNothing->setText(fromCore(staleSummary(FReport)));
        FPlace->setCurrentWidget(lblNothing);
        lblSummary->hide();
    } else {
        FPlace->setCurrentWidget(lvLibraries);
        lblSummary->setText(fromCore(staleSummary(FReport)));
        lblSummary->show();
        // Gives Enter and the Menu key a row to act on at once; this branch has at least one
        // library, so the first row exists.
        lvLibraries->setCurrentItem(rows.first());
    }
    lblUnreadable->setText(unreadableProcessesNote(FReport.unreadableProcesses));
    lblUnreadable->setVisible(FReport.unreadableProcesses > 0);
}

// Climbs the parents, as the MDI area may put widgets between the two; null while the window is
// not in a subwindow.
QMdiSubWindow* TfrmStaleLibraries::subWindow() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w))
            return sub;
    return nullptr;
}

// Takes the row's position as the report's index; Qt gives null for an index out of range.
QTreeWidgetItem* TfrmStaleLibraries::libraryItem(int index) const
{
    return lvLibraries->topLevelItem(index);
}

// A process row answers with the index of the library above it; one step up is enough, as the tree
// has two levels. A null item, a missing index or one beyond the report gives -1.
int TfrmStaleLibraries::libraryIndexOf(const QTreeWidgetItem* item) const
{
    if (!item)
        return -1;
    if (item->parent())
        item = item->parent();
    bool ok = false;
    const int index = item->data(0, kLibraryRole).toInt(&ok);
    return ok && index >= 0 && static_cast<std::size_t>(index) < FReport.libraries.size() ? index : -1;
}

// Expects a key in the form staleLibraryKey makes. The first library with that key wins; without a
// match the selection stays as it was.
bool TfrmStaleLibraries::selectModule(const std::string& key)
{
    for (std::size_t i = 0; i < FReport.libraries.size(); ++i) {
        if (staleLibraryKey(FReport.libraries[i]) != key)
            continue;
        QTreeWidgetItem* row = libraryItem(static_cast<int>(i));
        lvLibraries->setCurrentItem(row);
        // Scrolled to the top so that the library's processes, listed below it, come into view
        // with it.
        lvLibraries->scrollToItem(row, QAbstractItemView::PositionAtTop);
        return true;
    }
    return false;
}

// Replays the recorded walk into a temporary module list and looks the library up by its key, so
// the processes are those of the time the window was filled. `key` is set as soon as the index is
// valid, even when the result is null.
std::unique_ptr<TModuleData> TfrmStaleLibraries::moduleOf(int index, std::string& key) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= FReport.libraries.size())
        return nullptr;
    const StaleLibrary& library = FReport.libraries[index];
    key = staleLibraryKey(library);
    // Works on FWalk, which FormCreate trimmed to the modules named like a listed library, so the
    // snapshot below stays short.
    platform::RecordedProcessTable walk(FWalk);
    TModuleList modules(true);
    TakeModuleSnapshot(modules, walk);
    std::int32_t found;
    if (!modules.Find(key, found))
        return nullptr;
    // The list dies with this function, so the caller gets a copy of its own.
    std::unique_ptr<TModuleData> module(TModuleData::CreateCopy(*modules.Objects(found)));
    // The version strings are those of the file at the library's path now.
    module->ModulePath = library.path;
    return module;
}

// Acts on the current row, whether reached by activation or from the row menu. A process row opens
// the details of its library.
void TfrmStaleLibraries::lvLibrariesDblClick()
{
    const int index = libraryIndexOf(lvLibraries->currentItem());
    if (index < 0)
        return;
    std::string key;
    const std::unique_ptr<TModuleData> module = moduleOf(index, key);
    // Reached when the recorded walk has no module under the library's key; the message names the
    // path from the report.
    if (!module)
        throw std::runtime_error("No process maps " + FReport.libraries[index].path + " any longer.");
    openModuleDetails(key, *module);
}

// Collects the distinct restart commands before building the menu. A library with three processes,
// two of them in the same unit, yields two commands. The caller owns the menu and gets null for a
// row without a library.
QMenu* TfrmStaleLibraries::createRowMenu(QTreeWidgetItem* item)
{
    const int index = libraryIndexOf(item);
    if (index < 0)
        return nullptr;
    const StaleLibrary& library = FReport.libraries[static_cast<std::size_t>(index)];
    // A process row's command restarts its own unit; a library row's restarts every unit of its processes.
    QStringList commands;
    for (const StaleProcess& process : library.processes) {
        // A process row is recognised by the text of its first column, so that column must hold
        // the id exactly as formatProcessId writes it.
        if (item->parent() && item->text(0) != fromCore(platform::formatProcessId(process.processId)))
            continue;
        const QString command = fromCore(restartCommand(process.unit));
        // An empty command stands for a process outside a systemd unit and is left out; repeated
        // units are listed once.
        if (!command.isEmpty() && !commands.contains(command))
            commands << command;
    }
    auto copy = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
    // The parent is a second safeguard for its lifetime: a menu deleted earlier by its holder
    // removes itself from the window.
    auto* menu = new QMenu(this);
    QAction* details = menu->addAction(tr("&Details..."));
    menu->setDefaultAction(details);
    connect(details, &QAction::triggered, this, [this, item] {
        runCommand(this, [this, item] {
            // The handler works on the current row, so the menu's row is made current first.
            lvLibraries->setCurrentItem(item);
            lvLibrariesDblClick();
        });
    });
    menu->addSeparator();
    const QString path = fromCore(library.path);
    // The path is captured by value, since the action fires after this function has returned.
    connect(menu->addAction(tr("Copy P&ath")), &QAction::triggered, this, [copy, path] { copy(path); });
    QAction* restart = menu->addAction(tr("Copy &Restart Command"));
    restart->setEnabled(!commands.isEmpty());
    restart->setStatusTip(commands.isEmpty() ? tr("No process of this row runs in a systemd unit")
                                             : tr("Copy %1").arg(commands.join(QStringLiteral("; "))));
    // The clipboard gets one command per line, ready for a shell, while the status tip joins them
    // with semicolons.
    const QString text = commands.join(QLatin1Char('\n'));
    connect(restart, &QAction::triggered, this, [copy, text] { copy(text); });
    return menu;
}

// Tells the frame before accepting, while the window still exists for it to examine.
void TfrmStaleLibraries::closeEvent(QCloseEvent* event)
{
    // Not a snapshot: its closing never touches Compare, but it may be the last list open.
    if (frmMain)
        frmMain->listWindowClosing(this);
    event->accept();
}

// Null for a null child and for a subwindow that holds another kind of window.
TfrmStaleLibraries* staleLibrariesOf(QMdiSubWindow* child)
{
    return child ? qobject_cast<TfrmStaleLibraries*>(child->widget()) : nullptr;
}

// Looks at the first child in activation order alone: with another kind of window there, the
// result is null even if a stale-libraries window lies behind it.
TfrmStaleLibraries* activeStaleLibraries(const ListFrame& frame)
{
    const QList<QMdiSubWindow*> children = frame.childrenByActivation();
    return children.isEmpty() ? nullptr : staleLibrariesOf(children.first());
}

// Opens a new window with each call and, for a key that is not empty, selects that library. A key
// not in the report leaves the first row selected.
void OpenStaleLibraries(const std::string& moduleKey)
{
    if (!frmMain)
        throw std::logic_error("A stale-libraries window needs the frame.");
    // The walk runs before the window is placed, so a failure leaves no half-made child.
    auto window = std::make_unique<TfrmStaleLibraries>();
    QMdiArea* area = frmMain->mdiArea();
    QMdiSubWindow* sub = area->addSubWindow(window.get());
    // Released only after the subwindow has taken the widget over; until then an exception would
    // still free it.
    TfrmStaleLibraries* stale = window.release();
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowIcon(applicationIcon());
    sub->setWindowTitle(staleLibrariesCaption(stale->CreatedAt));
    sub->show();
    // Spans the width of the area from its left edge and keeps the vertical position and height
    // the subwindow already has.
    sub->setGeometry(0, sub->y(), area->viewport()->width(), sub->height());
    area->setActiveSubWindow(sub);
    if (!moduleKey.empty())
        stale->selectModule(moduleKey);
}
