/*
 * Searches one walk of the process table for suspicious modules and shows the findings in an MDI
 * child window, grouped by reason. The window does this work while it is constructed: the search
 * runs over a table that records what is read, the recorded walk is cut down to modules named like
 * a finding's file, and the rows are filled from the report. Finding rows carry an index into that
 * report, so report and rows must stay in step. Details of a module are rebuilt from the recorded
 * walk, not from a new one. The same search can also be replayed over a given walk to get just the
 * module keys.
 */
#include "lists/tsSuspicious.h"

#include "lists/tsClient.h"
#include "lists/tsDetail.h"
#include "platform/HostName.h"
#include "platform/KeyCompare.h"
#include "platform/RecordingProcessTable.h"
#include "ui/Command.h"
#include "ui/ListFrame.h"
#include "ui/PictureLegend.h"
#include "ui/Pictures.h"
#include "ui/Text.h"
#include "ui/WaitCursor.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <stdexcept>
#include <unordered_set>

namespace {

/** Where a row keeps the index of its finding in the report; reason rows keep -1. */
constexpr int kFindingRole = Qt::UserRole;
// The reason as an int, set on reason rows and finding rows alike, so an explanation can be built
// from either kind.
constexpr int kReasonRole = Qt::UserRole + 1;

/** The key of the module a path is a file of: its file name upper-cased, as module lists key it. */
std::string moduleKeyOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    // "/usr/lib/libfoo.so" gives "LIBFOO.SO"; a path without a slash is upper-cased whole.
    return platform::upperCaseAscii(slash == std::string::npos ? path : path.substr(slash + 1));
}

/** The key of the module the walk maps at `path`; the path's file name where the walk maps none. */
std::string moduleKeyIn(const std::vector<platform::RecordedProcessTable::Process>& walk, const std::string& path)
{
    // The first module with exactly this path decides. Its recorded name is preferred because
    // module lists are keyed by that name, which need not equal the path's file name.
    for (const auto& process : walk)
        for (const auto& module : process.modules)
            if (module.szExePath == path)
                return platform::upperCaseAscii(module.szModule);
    return moduleKeyOf(path);
}

/** The keys of the modules of the findings' files. */
std::unordered_set<std::string> foundKeys(const std::vector<platform::RecordedProcessTable::Process>& walk,
                                          const SuspiciousReport& report)
{
    std::unordered_set<std::string> keys;
    std::unordered_set<std::string> paths;
    // Several findings can share a path, and each lookup may scan the whole walk, so a path is
    // looked up just once. Findings without a path are about memory and add no key.
    for (const auto& finding : report.findings)
        if (finding.path && paths.insert(*finding.path).second)
            keys.insert(moduleKeyIn(walk, *finding.path));
    return keys;
}

/** Keeps of the walk only the modules named as a finding's file is. */
void keepFoundModules(std::vector<platform::RecordedProcessTable::Process>& walk, const SuspiciousReport& report)
{
    // The keys must be taken before anything is erased, since they are looked up in this same
    // walk.
    const std::unordered_set<std::string> keys = foundKeys(walk, report);
    std::vector<platform::RecordedProcessTable::Process> kept;
    for (auto& process : walk) {
        // A process whose read failed is dropped along with whatever modules it lists.
        if (process.error != platform::TableError::None)
            continue;
        // The match is by name, not by path: a file of the same name in another directory stays,
        // so the details can show its processes too.
        std::erase_if(process.modules, [&keys](const platform::ModuleEntry& module) {
            return !keys.contains(platform::upperCaseAscii(module.szModule));
        });
        if (!process.modules.empty())
            kept.push_back(std::move(process));
    }
    walk = std::move(kept);
}

} // namespace

QString suspiciousReasonLegend(SuspiciousReason reason)
{
    return fromCore(suspiciousReasonTitle(reason));
}

// Without a frame the search runs with default-constructed facts.
SuspiciousFacts suspiciousFactsFor(const platform::ProcessTable& table)
{
    return frmMain ? frmMain->suspiciousFacts(table) : SuspiciousFacts{};
}

// Runs the search over an already recorded walk instead of reading the processes' modules again;
// the table serves to obtain the facts. The keys come back sorted and without duplicates.
std::vector<std::string> suspiciousModuleKeys(const std::vector<platform::RecordedProcessTable::Process>& walk,
                                              const platform::ProcessTable& table)
{
    platform::RecordedProcessTable replay(walk);
    SuspiciousFacts facts = suspiciousFactsFor(table);
    // Memory is no module: a snapshot marks files only.
    if (facts.processes) {
        // The capture copies the previous function before the assignment replaces it, so the
        // wrapper calls the original and not itself. An unset function is left unset, because a
        // wrapper around it would look usable and fail when called.
        facts.processes = [inner = facts.processes](const std::vector<std::uint32_t>& pids) {
            auto read = inner(pids);
            for (auto& f : read)
                f.anonymousExecutableBytes = 0;
            return read;
        };
    }
    const SuspiciousReport report = findSuspiciousModules(replay, facts, {});
    const std::unordered_set<std::string> found = foundKeys(walk, report);
    std::vector<std::string> keys(found.begin(), found.end());
    // The set has no defined order; sorting makes the result the same for the same findings.
    std::sort(keys.begin(), keys.end());
    return keys;
}

QString suspiciousModulesCaption(platform::TDateTime createdAt)
{
    return QObject::tr("Suspicious modules at ") + fromCore(platform::formatDateTime(createdAt));
}

TSuspiciousListView::TSuspiciousListView(QWidget* parent) : QTreeWidget(parent) {}

bool TSuspiciousListView::viewportEvent(QEvent* event)
{
    // The legend gets the first chance at a tooltip event. When it does not handle the event, the
    // base class shows the cell's ordinary tooltip, which on a reason row holds the longer help
    // text.
    if (event->type() == QEvent::ToolTip && showPictureLegend(*this, *static_cast<QHelpEvent*>(event)))
        return true;
    return QTreeWidget::viewportEvent(event);
}

// Builds the widgets first and runs the search last, because filling the rows needs the list and
// the labels. When the constructor returns, the list is complete and CreatedAt is set.
TfrmSuspiciousModules::TfrmSuspiciousModules(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmSuspiciousModules"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    setWindowIcon(applicationIcon());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The list and the label share one place, and fillRows picks which of them is visible.
    FPlace = new QStackedWidget(this);
    lvFindings = new TSuspiciousListView(FPlace);
    lvFindings->setObjectName(QStringLiteral("lvFindings"));
    lvFindings->setUniformRowHeights(true);
    lvFindings->setSelectionMode(QAbstractItemView::SingleSelection);
    lvFindings->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvFindings->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvFindings->setAllColumnsShowFocus(true);
    // A double click activates a row, which opens its details or explanation; it must not fold the
    // row as well.
    lvFindings->setExpandsOnDoubleClick(false);
    lvFindings->setIconSize(QSize(16, 16));
    lvFindings->setColumnCount(5);
    lvFindings->setHeaderLabels({tr("Reason / Process ID"), tr("Executable"), tr("User"), tr("Path"), tr("Detail")});
    lvFindings->header()->setStretchLastSection(false);
    lvFindings->header()->setSectionsMovable(false);
    FPlace->addWidget(lvFindings);

    lblNothing = new QLabel(FPlace);
    lblNothing->setObjectName(QStringLiteral("lblNothing"));
    lblNothing->setAlignment(Qt::AlignCenter);
    lblNothing->setWordWrap(true);
    lblNothing->setMargin(12);
    // Painted with the base colour, so the label looks like an empty list rather than a piece of
    // the window.
    lblNothing->setAutoFillBackground(true);
    lblNothing->setBackgroundRole(QPalette::Base);
    FPlace->addWidget(lblNothing);
    layout->addWidget(FPlace, 1);

    lblSummary = new QLabel(this);
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    lblSummary->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(lblSummary);

    lblUnreadable = new QLabel(this);
    lblUnreadable->setObjectName(QStringLiteral("lblUnreadable"));
    lblUnreadable->setContentsMargins(4, 0, 4, 2);
    lblUnreadable->setWordWrap(true);
    lblUnreadable->hide();
    layout->addWidget(lblUnreadable);

    connect(lvFindings, &QTreeWidget::itemActivated, this, [this] { runCommand(this, [this] { lvFindingsDblClick(); }); });

    FormCreate();
}

TfrmSuspiciousModules::~TfrmSuspiciousModules() = default;

// The order matters: search, trim the recorded walk, fill the rows, then take the time. With no
// table the report keeps its defaults and the rows are filled from that.
void TfrmSuspiciousModules::FormCreate()
{
    const WaitCursor wait;
    std::unique_ptr<platform::ProcessTable> table =
        frmMain ? frmMain->newProcessTable() : platform::makeSystemProcessTable();
    if (table) {
        // The search reads through this recorder, which leaves in FWalk what it read. The facts
        // are asked of the underlying table, not of the recorder.
        platform::RecordingProcessTable recording(*table, FWalk);
        FReport = findSuspiciousModules(recording, suspiciousFactsFor(*table), {});
        FReport.host = platform::hostName();
        // Trimmed only after the search, which needs the full walk; later lookups need just the
        // modules named like a finding's file.
        keepFoundModules(FWalk, FReport);
    }
    fillRows();
    CreatedAt = platform::now();
}

// Goes through the reasons in their fixed order and gathers the findings of each. If findings 0, 1
// and 2 have reasons A, B and A, row A gets children with indexes 0 and 2, and row B gets index 1.
void TfrmSuspiciousModules::fillRows()
{
    lvFindings->clear();
    QList<QTreeWidgetItem*> rows;
    const QIcon picture = rowIcon(QStringLiteral("suspicious"));
    for (const auto reason : kSuspiciousReasons) {
        QTreeWidgetItem* row = nullptr;
        int count = 0;
        for (std::size_t i = 0; i < FReport.findings.size(); ++i) {
            const SuspiciousFinding& f = FReport.findings[i];
            if (f.reason != reason)
                continue;
            // The reason row is made at its first finding, so a reason without findings has no
            // row.
            if (!row) {
                row = new QTreeWidgetItem;
                row->setText(0, fromCore(suspiciousReasonName(reason)));
                row->setIcon(0, picture);
                row->setData(0, kFindingRole, -1);
                row->setData(0, kReasonRole, static_cast<int>(reason));
                row->setData(0, kPictureLegendRole, suspiciousReasonLegend(reason));
                row->setToolTip(0, fromCore(suspiciousReasonHelp(reason)));
            }
            ++count;
            auto* child = new QTreeWidgetItem(row);
            child->setText(0, fromCore(platform::formatProcessId(f.processId)));
            child->setText(1, fromCore(f.executable));
            child->setText(2, fromCore(f.user));
            child->setText(3, f.path ? fromCore(*f.path) : tr("(memory)"));
            child->setText(4, fromCore(f.detail));
            // The index is the position in the report, not among the siblings, because findings of
            // other reasons may lie between.
            child->setData(0, kFindingRole, static_cast<int>(i));
            child->setData(0, kReasonRole, static_cast<int>(reason));
            child->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
        }
        if (row) {
            // The count is known only after the inner loop; three findings make the title end in "
            // (3)".
            row->setText(1, fromCore(suspiciousReasonTitle(reason)) + QStringLiteral(" (%1)").arg(count));
            rows.append(row);
        }
    }
    lvFindings->addTopLevelItems(rows);
    // Expanded before the columns are measured, so that the finding rows count towards the widths.
    lvFindings->expandAll();
    for (int c = 0; c < lvFindings->columnCount(); ++c)
        lvFindings->resizeColumnToContents(c);
    // The reason's title is long; the executables below set the column's width.
    for (QTreeWidgetItem* row : rows)
        row->setToolTip(1, row->text(1));

    // Tested before the empty case: a table that could not be read must not be presented as a
    // search that found nothing.
    if (!FReport.captured) {
        lblNothing->setText(tr("The process table could not be read, so nothing is known of the processes."));
        FPlace->setCurrentWidget(lblNothing);
        lblSummary->hide();
    } else if (FReport.findings.empty()) {
        lblNothing->setText(fromCore(suspiciousSummary(FReport)));
        FPlace->setCurrentWidget(lblNothing);
        lblSummary->hide();
    } else {
        FPlace->setCurrentWidget(lvFindings);
        lblSummary->setText(fromCore(suspiciousSummary(FReport)));
        lblSummary->show();
        lvFindings->setCurrentItem(rows.first());
    }
    // Set in each of the three outcomes, since unreadable processes matter for an empty result
    // too.
    lblUnreadable->setText(unreadableProcessesNote(FReport.unreadableProcesses));
    lblUnreadable->setVisible(FReport.unreadableProcesses > 0);
}

// Climbs the parent chain to the nearest MDI child window; null while this widget has not been put
// into one.
QMdiSubWindow* TfrmSuspiciousModules::subWindow() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w))
            return sub;
    return nullptr;
}

// Null when the reason has no findings, as it then has no row.
QTreeWidgetItem* TfrmSuspiciousModules::reasonItem(SuspiciousReason reason) const
{
    for (int i = 0; i < lvFindings->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = lvFindings->topLevelItem(i);
        if (row->data(0, kReasonRole).toInt() == static_cast<int>(reason))
            return row;
    }
    return nullptr;
}

// Gives -1 for a null item, for a reason row, and for an index that does not fit the report, so
// callers can test the sign alone.
int TfrmSuspiciousModules::findingIndexOf(const QTreeWidgetItem* item) const
{
    if (!item)
        return -1;
    bool ok = false;
    const int index = item->data(0, kFindingRole).toInt(&ok);
    return ok && index >= 0 && static_cast<std::size_t>(index) < FReport.findings.size() ? index : -1;
}

// Rebuilds a module list from the recorded walk and picks the finding's module by key. Null for an
// index outside the report, a finding without a path, or a key the list lacks; in that last case
// `key` has already been set.
std::unique_ptr<TModuleData> TfrmSuspiciousModules::moduleOf(int finding, std::string& key) const
{
    if (finding < 0 || static_cast<std::size_t>(finding) >= FReport.findings.size() || !FReport.findings[finding].path)
        return nullptr;
    key = moduleKeyIn(FWalk, *FReport.findings[finding].path);
    platform::RecordedProcessTable walk(FWalk);
    TModuleList modules(true);
    TakeModuleSnapshot(modules, walk);
    std::int32_t found;
    if (!modules.Find(key, found))
        return nullptr;
    // The list is local to this call, so the caller gets a copy of its own.
    return TModuleData::CreateCopy(*modules.Objects(found));
}

QString TfrmSuspiciousModules::explanationOf(const QTreeWidgetItem* item) const
{
    if (!item)
        return {};
    const auto reason = static_cast<SuspiciousReason>(item->data(0, kReasonRole).toInt());
    QString text = fromCore(suspiciousReasonTitle(reason)) + QStringLiteral(".\n\n") + fromCore(suspiciousReasonHelp(reason));
    // A reason row gives -1 here and keeps the general text; a finding row adds its process and
    // detail.
    const int index = findingIndexOf(item);
    if (index >= 0) {
        const SuspiciousFinding& f = FReport.findings[index];
        text += QStringLiteral("\n\n") + tr("Process %1 (%2): %3")
                                             .arg(fromCore(platform::formatProcessId(f.processId)), fromCore(f.executable),
                                                  fromCore(f.detail));
    }
    return text;
}

void TfrmSuspiciousModules::lvFindingsDblClick()
{
    QTreeWidgetItem* item = lvFindings->currentItem();
    if (!item)
        return;
    const int index = findingIndexOf(item);
    std::string key;
    // A reason row has index -1 and a memory finding has no path, so both yield no module and fall
    // through to the explanation box.
    if (const std::unique_ptr<TModuleData> module = moduleOf(index, key)) {
        openModuleDetails(key, *module);
        return;
    }
    QMessageBox box(QMessageBox::Information, tr("Suspicious Modules"), explanationOf(item), QMessageBox::Ok, this);
    box.exec();
}

// The frame is told while this window still exists; its MDI child is set to be deleted on close.
void TfrmSuspiciousModules::closeEvent(QCloseEvent* event)
{
    if (frmMain)
        frmMain->listWindowClosing(this);
    event->accept();
}

TfrmSuspiciousModules* suspiciousModulesOf(QMdiSubWindow* child)
{
    return child ? qobject_cast<TfrmSuspiciousModules*>(child->widget()) : nullptr;
}

// Takes the first child in the frame's activation order as the active one; null when there are no
// children or that one is of another kind.
TfrmSuspiciousModules* activeSuspiciousModules(const ListFrame& frame)
{
    const QList<QMdiSubWindow*> children = frame.childrenByActivation();
    return children.isEmpty() ? nullptr : suspiciousModulesOf(children.first());
}

// Creates the window, which runs the whole search before anything is shown, then adds it to the
// frame's MDI area and makes it active. Throws when there is no frame.
void OpenSuspiciousModules()
{
    if (!frmMain)
        throw std::logic_error("A suspicious-modules window needs the frame.");
    auto window = std::make_unique<TfrmSuspiciousModules>();
    QMdiArea* area = frmMain->mdiArea();
    QMdiSubWindow* sub = area->addSubWindow(window.get());
    // The MDI child is the widget's parent from here on and will delete it, so the unique pointer
    // gives it up. Until then the pointer frees the window if something throws.
    TfrmSuspiciousModules* suspicious = window.release();
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowIcon(applicationIcon());
    sub->setWindowTitle(suspiciousModulesCaption(suspicious->CreatedAt));
    sub->show();
    // Done after show, keeping the top and height the area gave. With a viewport 1000 wide, a
    // child at y 40 and 300 high becomes 0, 40, 1000, 300.
    sub->setGeometry(0, sub->y(), area->viewport()->width(), sub->height());
    area->setActiveSubWindow(sub);
}
