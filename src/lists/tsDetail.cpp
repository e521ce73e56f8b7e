/*
 * Shows one module in a modeless dialog: the processes that map it, whether they run the build now
 * on disk, its build-ids and its version strings. openModuleDetails creates a dialog and has
 * showModule fill it; showModule lists the processes and calls showState, which chooses the file
 * that vr reads, and only then copies the version strings into the boxes. The constructor records
 * every control's design place in FPlaced, and layOut computes the real places from these records
 * after each change of size or font. Activating a process row opens that process's modules out of
 * the list window held in FSource.
 */
#include "lists/tsDetail.h"

#include "lists/tsClient.h"
#include "lists/tsProcess.h"
#include "platform/ElfFile.h"
#include "platform/Provenance.h"
#include "snapshot/StaleRow.h"
#include "ui/Command.h"
#include "ui/HelpViewer.h"
#include "ui/ListFrame.h"
#include "ui/Pictures.h"
#include "ui/Text.h"
#include "version/Version.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>

// The dialog opened last. Each dialog deletes itself on close, and the QPointer then turns null,
// so test it before use.
QPointer<TfrmModuleDetails> frmModuleDetails;

QString formatProcessId(std::uint32_t processId)
{
    return fromCore(platform::formatProcessId(processId));
}

// Pads the number with spaces to four characters, so 7 becomes three spaces and "7"; 12345 is
// wider and stays whole. The 16-byte buffer holds even the lowest 32-bit value, which takes 11
// characters and the terminating null.
QString formatUsageCount(std::int32_t usageCount)
{
    char text[16];
    std::snprintf(text, sizeof text, "%4d", static_cast<int>(usageCount));
    return QString::fromLatin1(text);
}

namespace {

// Where a "Used by..." row keeps its process for the process view.
constexpr int kProcessIdRole = Qt::UserRole;
// The name's bytes as the process list holds them, so that the process view gets the same string
// back and not the text converted for display.
constexpr int kProcessNameRole = Qt::UserRole + 1;

// Read-only rather than disabled, so the text can still be selected and copied.
QLineEdit* versionBox(QWidget* parent, int left, int top, int width)
{
    auto* box = new QLineEdit(parent);
    box->setGeometry(left, top, width, 21);
    box->setReadOnly(true);
    return box;
}

// The label stands left of its box and takes all the room up to it.
QLabel* versionLabel(QWidget* parent, const QString& caption, int left, int top, QLineEdit* box)
{
    auto* label = new QLabel(caption, parent);
    // Stops 2 pixels short of the box: a label at 6 with its box at 90 is 82 wide. fitLabels later
    // measures the caption against this width.
    label->setGeometry(left, top, box->x() - left - 2, 13);
    label->setBuddy(box);
    return label;
}

// The boxes' places are fixed, and substitutes for the font the dialog was drawn for run wider,
// so the labels take a narrower cut of the font, then a smaller size, until every caption fits.
void fitLabels(const QList<QLabel*>& labels)
{
    if (labels.isEmpty())
        return;
    // True only when the widest caption fits too, because all labels are to end up with one common
    // font.
    const auto fits = [&labels](const QFont& font) {
        const QFontMetrics metrics(font);
        return std::all_of(labels.begin(), labels.end(), [&metrics](const QLabel* label) {
            return metrics.horizontalAdvance(label->text()) <= label->width();
        });
    };
    QFont font = labels.first()->font();
    // Each pass tests the font as it stands before narrowing it further. The font left by the last
    // pass is tested by the loop below.
    for (const int stretch : {QFont::SemiCondensed, QFont::Condensed}) {
        if (fits(font))
            break;
        font.setStretch(stretch);
    }
    // Shrinks by half a point at a time and gives up at 6 points, where a caption may still be
    // cut. A font sized in pixels reports -1 as its point size and so is not shrunk here.
    while (!fits(font) && font.pointSizeF() > 6.0)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    // A label grows to hold a taller font and moves up by half the growth, so that it stays level
    // with its box: at a height of 17 it moves up 2 pixels. Its place must have been set anew
    // beforehand, or repeated calls would push it ever higher.
    const int height = std::max(13, QFontMetrics(font).height());
    for (QLabel* label : labels) {
        label->setFont(font);
        label->setGeometry(label->x(), label->y() - (height - 13) / 2, label->width(), height);
    }
}

// A process that runs a build no longer on disk carries the stale sign and says what it runs.
void markStaleBuild(QTreeWidgetItem& row, const TProcessData& process)
{
    if (!platform::isStale(process.State))
        return;
    row.setIcon(0, rowIcon(QStringLiteral("stale")));
    const QString tip = QObject::tr("runs a stale build (%1)").arg(QString::fromLatin1(platform::moduleStateName(process.State)));
    // A tree item has a separate tooltip for each column, so the text is set on all three to show
    // anywhere in the row.
    for (int column = 0; column < 3; ++column)
        row.setToolTip(column, tip);
}

} // namespace

// The numbers here are design measures for an 11-pixel font. Each control is placed by them first,
// its geometry is then copied into FPlaced, and layOut scales from that copy. A new control needs
// an entry in FPlaced, or it stays put when the font or the dialog grows.
TfrmModuleDetails::TfrmModuleDetails(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    // Closing frees the dialog, so no one else may delete it or keep a plain pointer to it.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    // Resizable: the list of processes takes what the dialog grows by.
    setSizeGripEnabled(true);

    cmdClose = new QPushButton(tr("&Close"), this);
    cmdClose->setGeometry(372, 348, 55, 25);
    // Enter in the list opens a process's modules; it must not press Close as well.
    cmdClose->setAutoDefault(false);

    // What the processes run of the module, and the build-ids of the running and the on-disk build.
    lblState = new QLabel(this);
    lblState->setObjectName(QStringLiteral("lblState"));
    lblState->setTextFormat(Qt::PlainText);
    // Two lines: the state and the processes that run an old build.
    lblState->setWordWrap(true);
    lblState->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblState->setGeometry(8, 3, 415, 28);
    txtBuildIds = new QLineEdit(this);
    txtBuildIds->setObjectName(QStringLiteral("txtBuildIds"));
    txtBuildIds->setReadOnly(true);
    txtBuildIds->setGeometry(90, 32, 331, 19);
    lblBuildIds = new QLabel(tr("Build-ID"), this);
    lblBuildIds->setGeometry(8, 35, 80, 13);
    lblBuildIds->setBuddy(txtBuildIds);

    GroupBox1 = new QGroupBox(tr("Used by..."), this);
    GroupBox1->setGeometry(6, 222, 421, 121);

    lvProcesses = new QTreeWidget(GroupBox1);
    lvProcesses->setGeometry(6, 18, 409, 97);
    lvProcesses->setRootIsDecorated(false);
    lvProcesses->setUniformRowHeights(true);
    lvProcesses->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvProcesses->setSelectionMode(QAbstractItemView::SingleSelection);
    lvProcesses->setColumnCount(3);
    lvProcesses->setIconSize(QSize(16, 16));
    lvProcesses->setHeaderLabels({tr("Process ID"), tr("Usage"), tr("Process Name")});
    lvProcesses->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    lvProcesses->headerItem()->setToolTip(1, tr("How many mappings of the module the process has"));
    lvProcesses->installEventFilter(this);
    // layOut works out the width of the name column itself; a stretched last section would
    // override it.
    lvProcesses->header()->setStretchLastSection(false);
    lvProcesses->setColumnWidth(0, 65);
    lvProcesses->setColumnWidth(1, 45);
    lvProcesses->setColumnWidth(2, 280);

    GroupBox2 = new QGroupBox(tr("Version Strings"), this);
    GroupBox2->setGeometry(6, 54, 421, 163);

    txtCoName = versionBox(GroupBox2, 90, 12, 325);
    txtDesc = versionBox(GroupBox2, 90, 36, 325);
    txtFVersion = versionBox(GroupBox2, 90, 60, 109);
    txtPVersion = versionBox(GroupBox2, 306, 60, 109);
    txtProdName = versionBox(GroupBox2, 90, 84, 325);
    txtIntName = versionBox(GroupBox2, 90, 109, 109);
    txtOrigFilename = versionBox(GroupBox2, 306, 108, 109);
    txtCopyright = versionBox(GroupBox2, 90, 132, 325);

    Label1 = versionLabel(GroupBox2, tr("Company Name"), 6, 18, txtCoName);
    Label2 = versionLabel(GroupBox2, tr("File Description"), 6, 42, txtDesc);
    Label3 = versionLabel(GroupBox2, tr("File Version"), 6, 66, txtFVersion);
    Label6 = versionLabel(GroupBox2, tr("Product Version"), 222, 66, txtPVersion);
    Label5 = versionLabel(GroupBox2, tr("Product Name"), 6, 90, txtProdName);
    Label4 = versionLabel(GroupBox2, tr("Internal Name"), 6, 114, txtIntName);
    Label7 = versionLabel(GroupBox2, tr("Original Filename"), 222, 114, txtOrigFilename);
    Label8 = versionLabel(GroupBox2, tr("Legal Copyright"), 6, 138, txtCopyright);
    FLabels = {Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label8};
    for (QWidget* w : {static_cast<QWidget*>(cmdClose), static_cast<QWidget*>(GroupBox1),
                       static_cast<QWidget*>(lvProcesses), static_cast<QWidget*>(GroupBox2)})
        FPlaced.push_back({w, w->geometry(), Stay});
    // These indexes follow the order of the list above: the Close button, the "Used by..." group,
    // its process list, the version group. The button moves with the bottom right corner, the
    // group and its list take the extra width and height, and the version group only widens. Keep
    // both in step when the list changes.
    FPlaced[0].follow = Right | Down;
    FPlaced[1].follow = Wider | Taller;
    FPlaced[2].follow = Wider | Taller;
    FPlaced[3].follow = Wider;
    for (QWidget* w : {static_cast<QWidget*>(lblState), static_cast<QWidget*>(txtBuildIds)})
        FPlaced.push_back({w, w->geometry(), Wider});
    FPlaced.push_back({lblBuildIds, lblBuildIds->geometry(), Stay});
    // The boxes of 325 grow with the dialog. Those of 109 stand two to a row at fixed places, and
    // the left one, from 90 to 199, would run over the label at 222 if it grew.
    for (QLineEdit* box : {txtCoName, txtDesc, txtFVersion, txtPVersion, txtProdName, txtIntName, txtOrigFilename,
                           txtCopyright})
        FPlaced.push_back({box, box->geometry(), box->width() > 200 ? unsigned(Wider) : unsigned(Stay)});
    for (QLabel* label : FLabels)
        FPlaced.push_back({label, label->geometry(), Stay});
    // Must agree with the least size in layOut, which measures the dialog's extra room against the
    // same 427 by 377.
    const QSize design(427, 377);
    setMinimumSize(design);
    resize(design);
    layOut();

    QWidget* const tabOrder[] = {cmdClose,   lvProcesses, txtBuildIds, txtCoName,       txtDesc,     txtFVersion,
                                 txtIntName, txtProdName, txtPVersion, txtOrigFilename, txtCopyright};
    // setTabOrder links two widgets at a time, so the chain is built from neighbouring pairs,
    // starting at the second entry.
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    cmdClose->setFocus();

    connect(cmdClose, &QPushButton::clicked, this, &TfrmModuleDetails::cmdCloseClick);
    connect(lvProcesses, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { runCommand(this, [this, item] { lvProcessesActivated(item); }); });

    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, [this] {
        // This dialog is modeless and leaves the frame usable, so the help window can belong to
        // the frame. Without a frame the dialog owns it.
        QWidget* owner = frmMain ? frmMain->frameWidget() : this;
        runCommand(this, [owner] { showHelp(owner, 1); });
    });

    // Must exist before showModule runs, because showState and the filling of the version boxes
    // use it without a check.
    vr = std::make_unique<TVersionResource>();
    // An ELF file's package comes from the frame's database, as every window's does.
    if (frmMain)
        vr->SetPackageDatabase(&frmMain->packageDatabase());

    // Centres on the parent's screen, or on the primary one without a parent. openModuleDetails
    // moves the dialog again if an earlier one is visible.
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen)
        move(screen->geometry().center() - QPoint(width() / 2, height() / 2));
}

TfrmModuleDetails::~TfrmModuleDetails() = default;

// How much larger than the design the font is, by the size of the font really in use: 22 pixels
// give 2.0. A font below 11 pixels gives 1.0, so the layout never gets smaller than the design.
double TfrmModuleDetails::designScale() const
{
    constexpr double kDesignFontPixels = 11;
    return std::max(1.0, QFontInfo(font()).pixelSize() / kDesignFontPixels);
}

// Computes every place from the design geometry and not from the present one, so any number of
// calls gives the same result and rounding errors do not add up.
void TfrmModuleDetails::layOut()
{
    // The resize below can bring resizeEvent back here, which the flag stops. FPlaced is still
    // empty when setFont in the constructor reports a font change.
    if (FLayingOut || FPlaced.empty())
        return;
    FLayingOut = true;
    const double s = designScale();
    // Rounds to the nearest pixel: with a 13-pixel font, 25 becomes 29.5 and then 30.
    const auto scaled = [s](int v) { return static_cast<int>(v * s + 0.5); };
    const QSize least(scaled(427), scaled(377));
    setMinimumSize(least);
    if (width() < least.width() || height() < least.height())
        resize(std::max(width(), least.width()), std::max(height(), least.height()));
    // The room beyond the least size, never negative after the resize above. At scale 1 a dialog
    // 527 wide has 100 to spare, and a box of 325 becomes 425.
    const int dx = width() - least.width();
    const int dy = height() - least.height();
    for (QLabel* label : FLabels)
        label->setFont(QFont()); // the dialog's font again, before the labels are fitted anew
    for (const Placed& p : FPlaced) {
        QRect r(scaled(p.design.x()), scaled(p.design.y()), scaled(p.design.width()), scaled(p.design.height()));
        if (p.follow & Wider)
            r.setWidth(r.width() + dx);
        if (p.follow & Right)
            r.moveLeft(r.left() + dx);
        if (p.follow & Taller)
            r.setHeight(r.height() + dy);
        if (p.follow & Down)
            r.moveTop(r.top() + dy);
        p.widget->setGeometry(r);
    }
    lvProcesses->setColumnWidth(0, scaled(65));
    lvProcesses->setColumnWidth(1, scaled(45));
    // The name column takes what the first two leave, 110 being their 65 and 45. A viewport of 405
    // at scale 1 gives 295; below 390 the column keeps 280 and the list scrolls sideways.
    lvProcesses->setColumnWidth(2, std::max(scaled(280), lvProcesses->viewport()->width() - scaled(110)));
    // Comes after the placing, since it compares captions with the new label widths and shifts the
    // labels from their new places.
    fitLabels(FLabels);
    FLayingOut = false;
}

void TfrmModuleDetails::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    layOut();
}

void TfrmModuleDetails::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        layOut();
}

// Replaces whatever the dialog showed before. module.Processes must not be null; it is used here
// and in showState without a check.
void TfrmModuleDetails::showModule(const std::string& key, const TModuleData& module)
{
    lvProcesses->clear();
    setWindowTitle(fromCore(key));

    const TProcessList& processes = *module.Processes;
    QList<QTreeWidgetItem*> rows;
    rows.reserve(processes.Count());
    for (std::int32_t i = 0; i < processes.Count(); ++i) {
        // An entry without process data still gets a row with its name, but no id under
        // kProcessIdRole, and lvProcessesActivated ignores such a row.
        const TProcessData* process = processes.Objects(i);
        auto* row = new QTreeWidgetItem;
        if (process) {
            row->setText(0, formatProcessId(process->ProcessID));
            row->setText(1, formatUsageCount(process->UsageCount));
            row->setData(0, kProcessIdRole, process->ProcessID);
            row->setData(0, kProcessNameRole, QByteArray::fromStdString(processes.Strings(i)));
            markStaleBuild(*row, *process);
        }
        row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        row->setText(2, fromCore(processes.Strings(i)));
        rows.append(row);
    }
    lvProcesses->addTopLevelItems(rows);

    // Must come before the version info is read: it sets the file that vr takes the strings from.
    showState(module);
    const TVersionInfo& info = *vr->VersionInfo();
    txtCoName->setText(fromCore(info.CompanyName));
    txtDesc->setText(fromCore(info.FileDescription));
    txtFVersion->setText(fromCore(info.FileVersion));
    txtPVersion->setText(fromCore(info.ProductVersion));
    txtProdName->setText(fromCore(info.ProductName));
    txtIntName->setText(fromCore(info.InternalName));
    txtOrigFilename->setText(fromCore(info.OriginalFileName));
    txtCopyright->setText(fromCore(info.LegalCopyright));
    // setText leaves the cursor at the end, so a long text would show its tail; this brings its
    // beginning into view.
    for (QLineEdit* box : {txtCoName, txtDesc, txtFVersion, txtPVersion, txtProdName, txtIntName,
                           txtOrigFilename, txtCopyright})
        box->setCursorPosition(0);
}

// Opens a new dialog each time and leaves earlier ones open. The caller must not free the result.
// FSource is not set here, and lvProcessesActivated needs it to open a process's modules.
TfrmModuleDetails* openModuleDetails(const std::string& key, const TModuleData& module)
{
    // Owned by the frame, not by the window it was opened from, so that it stays when that closes.
    auto* dialog = new TfrmModuleDetails(frmMain ? frmMain->frameWidget() : nullptr);
    // Kept before frmModuleDetails is overwritten, as the new dialog is placed relative to this
    // one.
    const QPointer<TfrmModuleDetails> previous = frmModuleDetails;
    frmModuleDetails = dialog;
    dialog->showModule(key, module);
    if (previous && previous->isVisible()) {
        // A further dialog stands below and right of the one before, so that both are seen.
        const int step = dialog->fontMetrics().height() * 2;
        // Two text lines each way: with 13-pixel lines, a dialog at (100, 100) puts the next at
        // (126, 126). If that would pass the right or bottom edge of the usable screen, the
        // cascade starts again at the top left.
        QPoint at = previous->pos() + QPoint(step, step);
        if (const QScreen* screen = previous->screen()) {
            const QRect room = screen->availableGeometry();
            if (at.x() + dialog->width() > room.right() || at.y() + dialog->height() > room.bottom())
                at = room.topLeft();
        }
        dialog->move(at);
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

QString TfrmModuleDetails::versionSource() const
{
    return FVersionSource;
}

// Fills the state line, the build-id box and the title of the version group, and points vr at the
// file to read. It does not fill the version boxes; showModule does so afterwards.
void TfrmModuleDetails::showState(const TModuleData& module)
{
    using platform::ModuleState;
    const ModuleState state = moduleState(module);
    const TProcessList& processes = *module.Processes;
    QStringList stale;
    const TProcessData* running = nullptr;
    for (std::int32_t i = 0; i < processes.Count(); ++i) {
        const TProcessData* process = processes.Objects(i);
        if (!process || !platform::isStale(process->State))
            continue;
        stale << formatProcessId(process->ProcessID);
        // Keeps the first stale process, but gives it up for the first one whose running build-id
        // is known. If process 10 has none, 20 has "ab" and 30 has "cd", process 20 is kept.
        if (!running || (running->RunningBuildId.empty() && !process->RunningBuildId.empty()))
            running = process;
    }
    // Reads "process 12 runs..." for one stale process and "processes 12, 15 run..." for several.
    // Only the deleted, replaced and modified texts use it.
    const QString who = stale.isEmpty() ? QString()
                        : stale.size() == 1 ? tr("process %1 runs the build it mapped before").arg(stale.first())
                                            : tr("processes %1 run the build they mapped before").arg(stale.join(QStringLiteral(", ")));
    switch (state) {
    case ModuleState::Deleted:
        lblState->setText(tr("Deleted: the file is gone from disk; %1.").arg(who));
        break;
    case ModuleState::Replaced:
        lblState->setText(tr("Replaced: another build is on disk now; %1.").arg(who));
        break;
    case ModuleState::Modified:
        lblState->setText(tr("Modified: the file was written after its processes started; %1.").arg(who));
        break;
    case ModuleState::ReplacedIdentical:
        lblState->setText(tr("Reinstalled: the file on disk is another copy of the same build."));
        break;
    default:
        lblState->setText(tr("Current: every process runs the file that is on disk."));
        break;
    }

    // The version boxes show the build the processes run where it can be read (through a
    // process's mapping, with administrator rights), else the file at the path now, so labelled.
    const std::string onDiskPath = usablePath(module);
    std::string readFrom;
    std::uint32_t readThrough = 0;
    if (platform::isStale(state)) {
        // Tries the stale processes in turn until one yields a path. readThrough may be left over
        // from a failed try, so it counts only when readFrom is not empty.
        for (std::int32_t i = 0; i < processes.Count() && readFrom.empty(); ++i) {
            const TProcessData* process = processes.Objects(i);
            if (process && platform::isStale(process->State)) {
                readFrom = platform::mappedFilePath(process->ProcessID, module.ModulePath);
                readThrough = process->ProcessID;
            }
        }
    }
    if (!readFrom.empty()) {
        vr->SetFileName(readFrom);
        FVersionSource = tr("the running build, read through the mapping of process %1").arg(formatProcessId(readThrough));
        GroupBox2->setTitle(tr("Version Strings of the Running Build (process %1)").arg(formatProcessId(readThrough)));
    } else {
        vr->SetFileName(onDiskPath);
        FVersionSource = tr("the file now on disk");
        if (state == ModuleState::Deleted)
            GroupBox2->setTitle(tr("Version Strings: the file is deleted, and the running build can be read only as administrator"));
        else if (platform::isStale(state))
            GroupBox2->setTitle(tr("Version Strings of the File Now on Disk, not of the running build"));
        else
            GroupBox2->setTitle(tr("Version Strings"));
    }

    // The build-id stored with the module comes first; the file is read only when that is empty. A
    // deleted module is not looked up, since nothing of it is left at its path. If the file yields
    // no id either, the box says "unknown".
    std::string disk = module.BuildId;
    if (disk.empty() && state != ModuleState::Deleted)
        if (const auto facts = platform::readElfFacts(onDiskPath))
            disk = facts->buildId;
    const QString unknown = tr("unknown");
    // A stale module shows two ids, such as "running ab; on disk none (deleted)". Otherwise one id
    // stands for both the running and the on-disk build.
    if (platform::isStale(state)) {
        const QString run = running && !running->RunningBuildId.empty() ? fromCore(running->RunningBuildId) : unknown;
        const QString now = state == ModuleState::Deleted ? tr("none (deleted)") : disk.empty() ? unknown : fromCore(disk);
        txtBuildIds->setText(tr("running %1; on disk %2").arg(run, now));
    } else {
        txtBuildIds->setText(disk.empty() ? unknown : tr("%1 (running and on disk)").arg(fromCore(disk)));
    }
    txtBuildIds->setCursorPosition(0);
}

bool TfrmModuleDetails::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lvProcesses && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter opens the process view and nothing else: no button of the dialog takes it.
            QTreeWidgetItem* item = lvProcesses->currentItem();
            // The current item may be null, as in an empty list; lvProcessesActivated checks for
            // that.
            runCommand(this, [this, item] { lvProcessesActivated(item); });
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmModuleDetails::cmdCloseClick()
{
    close();
}

// Reached by activating a row and by Enter through eventFilter, both inside runCommand.
// failCommand must not return here, because FSource is dereferenced right after the check.
void TfrmModuleDetails::lvProcessesActivated(QTreeWidgetItem* item)
{
    if (!item || !item->data(0, kProcessIdRole).isValid())
        return;
    // The dialog holds no list of its own: the process's modules are its window's.
    if (!FSource || !FSource->ModuleList)
        failCommand(tr("The list window of %1 is closed, so the modules of its processes are no longer at hand.")
                                     .arg(windowTitle()));
    openProcessModules(*FSource, item->data(0, kProcessIdRole).toUInt(),
                       item->data(0, kProcessNameRole).toByteArray().toStdString());
}
