#include "lists/tsClient.h"

#include "lists/FindBar.h"
#include "lists/ListDocument.h"
#include "lists/tsDetail.h"
#include "lists/tsSuspicious.h"
#include "platform/HostName.h"
#include "platform/RecordingProcessTable.h"
#include "snapshot/Compare.h"
#include "snapshot/ConsoleText.h"
#include "snapshot/Provenance.h"
#include "snapshot/SnapshotFile.h"
#include "snapshot/StaleRow.h"
#include "ui/Command.h"
#include "ui/ElidedLabel.h"
#include "ui/ListFrame.h"
#include "ui/PictureLegend.h"
#include "ui/Pictures.h"
#include "ui/Text.h"
#include "ui/WaitCursor.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QCloseEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QScreen>
#include <QSet>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QToolTip>
#include <QTreeWidget>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

std::int32_t LastHitIndex = -1;
TfrmModuleClient* frmModuleClient = nullptr;

namespace {

// What OpenModuleList hands to the window it creates; read only by FormCreate.
struct CreationParameters {
    bool isComparison = false;
    TModuleList* newerList = nullptr;
    TModuleList* olderList = nullptr;
    SnapshotDocument* document = nullptr;
    ListOrigin origin = ListOrigin::Live;
} creation;

/** The pictures by their index in imageList; a snapshot adds the stale sign after the dot. */
const char* const kPictureNames[] = {"dot", "left", "right", "up", "down"};

// The columns' design widths, for the 8-point font the window was drawn with.
constexpr int kDesignWidths[] = {105, 43, 55, 60, 12};
constexpr int kDesignFontPixels = 11;
// A fitted column takes at most this share of the list area; the path column most.
constexpr double kColumnShare[] = {0.3, 0.15, 0.15, 0.2, 0.4};
// Widths that the user dragged, kept for the next list windows; 0 where none.
int gUserWidths[5] = {0, 0, 0, 0, 0};

int changeImage(TModuleChange change)
{
    switch (change) {
    case chAdded:
        return 2;
    case chDeleted:
        return 1;
    case chIncrease:
        return 3;
    case chDecrease:
        return 4;
    }
    return 0;
}

} // namespace

QString moduleListCaption(bool isComparison, std::int32_t count, platform::TDateTime createdAt)
{
    return fromCore(listCaption(isComparison, count, createdAt));
}

QString unreadableProcessesNote(std::int32_t count, ListOrigin origin)
{
    if (count <= 0)
        return {};
    const bool one = count == 1;
    const QString processes = one ? TfrmModuleClient::tr("1 process") : TfrmModuleClient::tr("%1 processes").arg(count);
    switch (origin) {
    case ListOrigin::File:
        return fromCore(unreadableProcessesNoteOfDocument(count));
    case ListOrigin::Administrator:
        return TfrmModuleClient::tr("%1 could not be read even with administrator rights: the system shields %2.")
            .arg(processes, one ? TfrmModuleClient::tr("it") : TfrmModuleClient::tr("them"));
    case ListOrigin::Live:
        break;
    }
    if (platform::readsEveryUsersProcesses())
        return fromCore(::unreadableProcessesNote(count, std::string()));
    // A program with windows is not run as root: the capture helper reads what this user cannot.
    return (one ? TfrmModuleClient::tr("1 process of another user could not be read; Lists > Refresh as Administrator shows it.")
                : TfrmModuleClient::tr("%1 of other users could not be read; Lists > Refresh as Administrator shows them.")
                      .arg(processes));
}

double columnShare(int column)
{
    return column >= 0 && column < 5 ? kColumnShare[column] : 0;
}

bool TfrmModuleClient::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lvModules->header()->viewport()) {
        if (event->type() == QEvent::MouseButtonPress)
            FHeaderPressed = true;
        else if (event->type() == QEvent::MouseButtonRelease)
            FHeaderPressed = false;
    } else if (watched == lvModules->viewport() && event->type() == QEvent::Resize) {
        stretchPathColumn();
    }
    return QWidget::eventFilter(watched, event);
}

QList<int> draggedColumnWidths()
{
    return QList<int>(std::begin(gUserWidths), std::end(gUserWidths));
}

void setDraggedColumnWidths(const QList<int>& widths)
{
    // A width from a settings file is taken only where it is one a user could have dragged.
    for (int column = 0; column < 5; ++column) {
        const int width = column < widths.size() ? widths[column] : 0;
        gUserWidths[column] = width >= 8 && width <= 4000 ? width : 0;
    }
}

TModuleListView::TModuleListView(QWidget* parent) : QTreeView(parent) {}

bool TModuleListView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (showPictureLegend(*this, *help))
            return true;
        const QModelIndex index = indexAt(help->pos());
        if (index.isValid()) {
            const QString text = index.data(Qt::DisplayRole).toString();
            const int room = columnWidth(index.column()) - listCellPadding(*this, index.column());
            if (fontMetrics().horizontalAdvance(measurablePart(text, room)) > room) {
                QToolTip::showText(help->globalPos(), plainToolTip(text), viewport(), visualRect(index));
                return true;
            }
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QTreeView::viewportEvent(event);
}

void TModuleListView::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        // The list's own press selects only over the Module column; elsewhere it selects nothing.
        const QModelIndex index = indexAt(pos);
        if (index.isValid() && index.column() == 0) {
            QTreeView::mousePressEvent(event);
        } else {
            clearSelection();
            event->accept();
        }
    } else {
        event->accept();
    }
    emit mouseDown(event->button(), event->modifiers(), pos);
}

void TModuleListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::LeftButton)
        emit dblClick();
}

void TModuleListView::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        event->accept();
        emit rowActivated();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void TModuleListView::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    emit rowMenuRequested(event->pos(), event->reason() == QContextMenuEvent::Keyboard);
}

TfrmModuleClient::TfrmModuleClient(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmModuleClient"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    setWindowIcon(applicationIcon());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    lvModules = new TModuleListView(this);
    lvModules->setObjectName(QStringLiteral("lvModules"));
    Rows = new TModuleListModel(this);
    lvModules->setModel(Rows);
    setUpModuleColumns(*lvModules);
    lvModules->setItemsExpandable(false);
    // The selected row stays highlighted while the window is inactive.
    QPalette palette = lvModules->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, palette.color(QPalette::Active, QPalette::HighlightedText));
    lvModules->setPalette(palette);
    QHeaderView* header = lvModules->header();
    header->setSectionsMovable(false);
    header->resizeSection(4, 12);
    // A width the user drags is kept for the windows that follow.
    header->viewport()->installEventFilter(this);
    connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        if (FHeaderPressed && column >= 0 && column < 5) {
            gUserWidths[column] = width;
            if (column == 4)
                FPathWidth = width;
        }
        // Another width of a first column moves where the path's rest of the row begins.
        if (!FStretching && column < 4)
            stretchPathColumn();
    });
    lvModules->viewport()->installEventFilter(this);
    layout->addWidget(lvModules, 1);

    // One line whatever the window's size: a long note is cut, and its tooltip holds it whole.
    lblUnreadable = new TElidedLabel(this);
    lblUnreadable->setObjectName(QStringLiteral("lblUnreadable"));
    lblUnreadable->setContentsMargins(4, 2, 4, 2);
    lblUnreadable->hide();
    layout->addWidget(lblUnreadable);
    // A comparison's line: which snapshots it compares, and what its pictures mean.
    auto* comparedRow = new QWidget(this);
    auto* comparedLayout = new QHBoxLayout(comparedRow);
    comparedLayout->setContentsMargins(0, 0, 4, 0);
    comparedLayout->setSpacing(4);
    lblCompared = new TElidedLabel(comparedRow);
    lblCompared->setObjectName(QStringLiteral("lblCompared"));
    lblCompared->setContentsMargins(4, 2, 4, 2);
    lblCompared->hide();
    comparedLayout->addWidget(lblCompared, 1);
    lblLegend = new QWidget(comparedRow);
    lblLegend->setObjectName(QStringLiteral("lblLegend"));
    auto* legendLayout = new QHBoxLayout(lblLegend);
    legendLayout->setContentsMargins(4, 2, 0, 2);
    legendLayout->setSpacing(3);
    for (const char* name : {"right", "left", "up", "down"}) {
        auto* picture = new QLabel(lblLegend);
        picture->setPixmap(rowIcon(QString::fromLatin1(name)).pixmap(QSize(16, 16)));
        legendLayout->addWidget(picture);
        auto* word = new QLabel(rowPictureLegend(QString::fromLatin1(name)), lblLegend);
        word->setObjectName(QStringLiteral("legend-") + QString::fromLatin1(name));
        legendLayout->addWidget(word);
        legendLayout->addSpacing(6);
    }
    lblLegend->hide();
    comparedLayout->addWidget(lblLegend);
    layout->addWidget(comparedRow);

    connect(lvModules, &TModuleListView::mouseDown, this, &TfrmModuleClient::lvModulesMouseDown);
    // Enter opens the selected row's details, and the Menu key or a right-click its row menu,
    // through the same handler as the double-click.
    connect(lvModules, &TModuleListView::rowActivated, this, [this] {
        runCommand(this, [this] {
            const QModelIndexList selected = lvModules->selectionModel()->selectedRows();
            if (!selected.isEmpty())
                openDetails(moduleIndexOfRow(selected.first().row()));
        });
    });
    connect(lvModules, &TModuleListView::rowMenuRequested, this, [this](QPoint pos, bool byKeyboard) {
        runCommand(this, [this, pos, byKeyboard] { lvModulesContextMenu(pos, byKeyboard); });
    });
    // The details dialog reads files; what fails there is shown like a failed command.
    connect(lvModules, &TModuleListView::dblClick, this, [this] { runCommand(this, [this] { lvModulesDblClick(); }); });

    FormCreate();
    frmModuleClient = this;

    // The find bar stands above the list; Ctrl+F opens it, Esc in it closes it.
    FindBar = new TFindBar(lvModules, ModuleList, [this](int entry) { return rowOfModule(entry); }, this);
    layout->insertWidget(0, FindBar);
    auto* find = new QShortcut(QKeySequence::Find, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] { runCommand(this, [this] { FindBar->openBar(); }); });
    auto* copy = new QShortcut(QKeySequence::Copy, lvModules, nullptr, nullptr, Qt::WidgetShortcut);
    connect(copy, &QShortcut::activated, this, [this] { runCommand(this, [this] { copySelectedRows(*this); }); });
}

TfrmModuleClient::~TfrmModuleClient()
{
    delete ModuleList;
    if (frmModuleClient == this)
        frmModuleClient = nullptr;
}

void TfrmModuleClient::FormCreate()
{
    const WaitCursor wait;
    imageList.append(rowIcon(QString::fromLatin1(kPictureNames[0])));
    // A capture or comparison that throws ends the constructor, so no destructor frees the
    // list: until the window is complete the guard owns it.
    auto list = std::make_unique<TModuleList>(true);
    ModuleList = list.get();
    if (creation.document) {
        // A document's list is taken over whole, with the dates and host it was saved with.
        list = std::move(creation.document->modules);
        creation.document->modules = std::make_unique<TModuleList>(true);
        ModuleList = list.get();
        if (creation.isComparison)
            for (const char* name : {"left", "right", "up", "down"})
                imageList.append(rowIcon(QString::fromLatin1(name)));
        UnreadableProcesses = creation.document->unreadableProcesses;
        CaptureNote = creation.document->captureNote;
        FileDates = std::move(creation.document->fileDates);
        Host = creation.document->host.empty() ? platform::hostName() : creation.document->host;
        NewerCaption = fromCore(creation.document->newer);
        OlderCaption = fromCore(creation.document->older);
    } else if (!creation.isComparison) {
        std::unique_ptr<platform::ProcessTable> table =
            frmMain ? frmMain->newProcessTable() : platform::makeSystemProcessTable();
        std::vector<platform::RecordedProcessTable::Process> walk;
        SnapshotCounts counts;
        if (table) {
            platform::RecordingProcessTable recording(*table, walk);
            counts = TakeModuleSnapshot(*ModuleList, recording);
            for (auto& key : suspiciousModuleKeys(walk, *table))
                SuspiciousModules.insert(std::move(key));
        }
        UnreadableProcesses = counts.unreadableProcesses;
        Host = platform::hostName();
    } else {
        for (int i = 1; i < 5; ++i)
            imageList.append(rowIcon(QString::fromLatin1(kPictureNames[i])));
        if (creation.newerList && creation.olderList)
            CompareSnapshots(*creation.newerList, *creation.olderList, *ModuleList);
        Host = platform::hostName();
    }
    ModuleList->Sort();
    fillRows();
    Origin = creation.document ? creation.origin : ListOrigin::Live;
    QStringList notes;
    if (UnreadableProcesses > 0)
        notes << unreadableProcessesNote(UnreadableProcesses, Origin);
    if (!CaptureNote.empty())
        notes << fromCore(CaptureNote);
    lblUnreadable->setText(notes.join(QLatin1Char(' ')));
    lblUnreadable->setVisible(!notes.isEmpty());
    CreatedAt = creation.document ? creation.document->createdAt : platform::now();
    list.release();
}

void TfrmModuleClient::fillRows()
{
    Rows->clearRows();
    const std::int32_t count = ModuleList->Count();
    std::vector<ModuleListRow> rows(static_cast<std::size_t>(std::max(count, 0)));
    int staleImage = -1;
    int suspiciousImage = -1;
    QString legends[std::size(kPictureNames)];
    for (std::size_t i = 0; i < std::size(kPictureNames); ++i)
        legends[i] = rowPictureLegend(QString::fromLatin1(kPictureNames[i]));
    const QString staleLegend = rowPictureLegend(QStringLiteral("stale"));
    const QString suspiciousLegend = rowPictureLegend(QStringLiteral("suspicious"));
    std::unordered_map<qlonglong, QString> dateTexts;
    for (std::int32_t i = 0; i < count; ++i) {
        const TModuleData& module = *ModuleList->Objects(i);
        // A live list reads each file's date now; a document brings the dates it was saved with.
        auto date = FileDates.find(module.ModulePath);
        if (date == FileDates.end() && !creation.document)
            date = FileDates.emplace(module.ModulePath, platform::fileModificationDate(module.ModulePath)).first;
        const std::optional<platform::LocalDate>& fileDate =
            date == FileDates.end() ? std::optional<platform::LocalDate>() : date->second;
        const qlonglong dateKey = fileDate ? fileDate->year * 10000 + fileDate->month * 100 + fileDate->day : -1;
        // Many files share a date: each date is written out once.
        auto dateText = dateTexts.find(dateKey);
        if (dateText == dateTexts.end())
            dateText = dateTexts.emplace(dateKey, fromCore(formatModuleRow({}, module, fileDate).fileDate)).first;
        const ModuleRowTexts texts = formatModuleRow(ModuleList->Strings(i), module, std::nullopt);
        int image = creation.isComparison ? changeImage(module.Change) : 0;
        if (!creation.isComparison && SuspiciousModules.contains(ModuleList->Strings(i))) {
            // The red sign joins the pictures when the first row needs it; it tells more than the stale one.
            if (suspiciousImage < 0) {
                suspiciousImage = static_cast<int>(imageList.size());
                imageList.append(rowIcon(QStringLiteral("suspicious")));
            }
            image = suspiciousImage;
        } else if (!creation.isComparison && runsStaleBuild(module)) {
            // The stale sign joins the pictures when the first row needs it.
            if (staleImage < 0) {
                staleImage = static_cast<int>(imageList.size());
                imageList.append(rowIcon(QStringLiteral("stale")));
            }
            image = staleImage;
        }
        ModuleListRow& row = rows[static_cast<std::size_t>(i)];
        row.texts[0] = fromCore(texts.module);
        row.texts[1] = fromCore(texts.usage);
        row.texts[2] = fromCore(texts.size);
        row.texts[3] = dateText->second;
        row.texts[4] = fromCore(texts.fullPath);
        row.image = image;
        row.legend = image == staleImage        ? staleLegend
                     : image == suspiciousImage ? suspiciousLegend
                                                : legends[image];
        row.keys[0] = module.Usage;
        row.keys[1] = module.ModuleSize;
        row.keys[2] = dateKey;
    }
    lvModules->setUpdatesEnabled(false);
    Rows->setRows(std::move(rows), imageList);
    // The list starts in its own order, by module; a click on a header sorts by that column.
    lvModules->setSortingEnabled(true);
    lvModules->sortByColumn(0, Qt::AscendingOrder);
    fitColumns();
    lvModules->setUpdatesEnabled(true);
}

void TfrmModuleClient::fitColumns()
{
    const QFont font = lvModules->font();
    const QFontMetrics headerMetrics(lvModules->header()->font());
    // The design widths hold at the design font and grow with a larger one.
    const double scale =
        std::max(1.0, static_cast<double>(QFontInfo(lvModules->font()).pixelSize()) / kDesignFontPixels);
    int area = 0;
    if (frmMain)
        area = frmMain->mdiArea()->viewport()->width();
    if (area <= 0)
        area = 600;
    const int count = Rows->rowCount();
    const QStringList titles = moduleColumnTitles();
    for (int column = 0; column < 5; ++column) {
        if (gUserWidths[column] > 0) {
            lvModules->header()->resizeSection(column, gUserWidths[column]);
            continue;
        }
        // The header's own text counts too, with the sort arrow beside it, so that no caption
        // is cut ("Usage" must not read "Jsage" once the list is sorted by it).
        const int caption = headerMetrics.horizontalAdvance(titles[column]) +
                            lvModules->style()->pixelMetric(QStyle::PM_HeaderMargin) * 3 +
                            lvModules->style()->pixelMetric(QStyle::PM_HeaderMarkSize);
        const int minimum = static_cast<int>(kDesignWidths[column] * scale);
        const int padding = listCellPadding(*lvModules, column);
        const int cap = static_cast<int>(area * kColumnShare[column]);
        // Past the cap no text widens the column further.
        const int enough = cap > 0 ? std::max(minimum, cap) - padding : std::numeric_limits<int>::max();
        // A cell is measured only as far as the column can show it.
        const int widest = widestTextAdvance(
            font, count,
            [this, column, cap](qsizetype row) {
                return measurablePart(Rows->rowAt(int(row))->texts[column], cap);
            },
            caption, enough);
        lvModules->header()->resizeSection(column, fittedColumnWidth(widest, padding, minimum, cap));
    }
    FPathWidth = lvModules->header()->sectionSize(4);
    stretchPathColumn();
}

void TfrmModuleClient::stretchPathColumn()
{
    // The path, the last column, takes the rest of the list's width; a wider fitted or dragged
    // width stands, and the list scrolls.
    if (FPathWidth <= 0)
        return;
    QHeaderView* header = lvModules->header();
    int others = 0;
    for (int column = 0; column < 4; ++column)
        others += header->sectionSize(column);
    const int rest = lvModules->viewport()->width() - others;
    const int width = std::max(FPathWidth, rest);
    if (header->sectionSize(4) != width) {
        FStretching = true;
        header->resizeSection(4, width);
        FStretching = false;
    }
}

QMdiSubWindow* TfrmModuleClient::subWindow() const
{
    // The sub-window may wrap us directly or through a scroll area's viewport.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w))
            return sub;
    return nullptr;
}

// The report takes its texts from the rows as they stand, not from a second copy of them.
ModuleRowTexts TfrmModuleClient::rowTexts(int row) const
{
    const ModuleListRow* shown = Rows->rowAt(row);
    if (!shown)
        throw EListError();
    auto text = [shown](int column) { return toCore(shown->texts[column]); };
    return ModuleRowTexts{text(0), text(1), text(2), text(3), text(4)};
}

int TfrmModuleClient::rowImageIndex(int row) const
{
    const ModuleListRow* shown = Rows->rowAt(row);
    if (!shown)
        throw EListError();
    return shown->image;
}

void TfrmModuleClient::lvModulesMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers, QPoint pos)
{
    if (Button != Qt::LeftButton) {
        LastHitIndex = -1;
        return;
    }
    if (lvModules->selectionModel()->hasSelection()) {
        LastHitIndex = -1;
        return;
    }
    if (!lvModules->indexAt(QPoint(2, pos.y())).isValid()) {
        LastHitIndex = -1;
        return;
    }
    const QModelIndex topIndex = lvModules->indexAt(QPoint(2, 0));
    const int top = topIndex.isValid() ? topIndex.row() : 0;
    const int rowHeight = std::max(1, lvModules->sizeHintForRow(0));
    const int visible = lvModules->viewport()->height() / rowHeight;
    const int last = std::min(top + visible, Rows->rowCount() - 1);
    const int right = lvModules->header()->length() - lvModules->header()->offset();
    for (int row = top; row <= last; ++row) {
        const QModelIndex index = Rows->index(row, 0);
        QRect bounds = lvModules->visualRect(index);
        bounds.setLeft(-lvModules->header()->offset());
        bounds.setRight(right - 1);
        if (bounds.contains(pos)) {
            lvModules->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
            lvModules->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            LastHitIndex = row;
            return;
        }
    }
    // A fruitless scan selects nothing, so it must not leave an older row for the double-click.
    LastHitIndex = -1;
}

void TfrmModuleClient::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange && ModuleList)
        fitColumns();
}

void TfrmModuleClient::closeEvent(QCloseEvent* event)
{
    if (ReportLocks > 0) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void TfrmModuleClient::FormClose()
{
    Rows->clearRows();
    delete ModuleList;
    ModuleList = nullptr;
    if (frmMain)
        frmMain->listWindowClosing(this);
}

int TfrmModuleClient::rowOfModule(int moduleIndex) const
{
    return Rows->rowOfModule(moduleIndex);
}

ModuleRowTexts TfrmModuleClient::moduleRowTexts(int moduleIndex) const
{
    const int row = rowOfModule(moduleIndex);
    if (row < 0)
        throw EListError();
    return rowTexts(row);
}

int TfrmModuleClient::moduleIndexOfRow(int row) const
{
    return Rows->moduleOfRow(row);
}

void TfrmModuleClient::lvModulesDblClick()
{
    std::int32_t row = -1;
    const QModelIndexList selected = lvModules->selectionModel()->selectedRows();
    if (!selected.isEmpty())
        row = selected.first().row();
    else if (LastHitIndex >= 0)
        row = LastHitIndex;
    openDetails(moduleIndexOfRow(row));
}

void TfrmModuleClient::openDetails(int index)
{
    if (!ModuleList || index < 0 || index >= ModuleList->Count())
        return;
    const TModuleData* module = ModuleList->Objects(index);
    if (!module)
        return;

    // The first dialog's package pass then finds every module of the list, and later dialogs
    // need none.
    if (frmMain)
        wantModuleProvenance(*ModuleList, frmMain->packageDatabase());

    openModuleDetails(ModuleList->Strings(index), *module)->setSourceWindow(this);
}

void TfrmModuleClient::lvModulesContextMenu(QPoint pos, bool byKeyboard)
{
    QModelIndex index = byKeyboard ? QModelIndex() : lvModules->indexAt(pos);
    if (byKeyboard) {
        // The Menu key asks for the selected row's menu, shown below that row.
        const QModelIndexList selected = lvModules->selectionModel()->selectedRows();
        index = selected.isEmpty() ? lvModules->currentIndex() : selected.first();
        if (!index.isValid())
            return;
        lvModules->scrollTo(index);
        pos = lvModules->visualRect(Rows->index(index.row(), 0)).bottomLeft();
    }
    if (!index.isValid())
        return;
    index = Rows->index(index.row(), 0);
    lvModules->setCurrentIndex(index);
    lvModules->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const int row = index.row();
    LastHitIndex = row;
    std::unique_ptr<QMenu> menu(createRowMenu(moduleIndexOfRow(row)));
    if (menu)
        menu->exec(lvModules->viewport()->mapToGlobal(pos));
}

QMenu* TfrmModuleClient::createRowMenu(int index)
{
    if (!ModuleList || index < 0 || index >= ModuleList->Count())
        return nullptr;
    const int row = rowOfModule(index);
    if (row < 0)
        return nullptr;
    const ModuleRowTexts texts = rowTexts(row);
    auto copy = [](const std::string& text) { QGuiApplication::clipboard()->setText(fromCore(text)); };

    auto* menu = new QMenu(this);
    QAction* details = menu->addAction(tr("&Details..."));
    menu->setDefaultAction(details);
    connect(details, &QAction::triggered, this, [this, index] { runCommand(this, [this, index] { openDetails(index); }); });
    menu->addSeparator();
    connect(menu->addAction(tr("Copy &Row")), &QAction::triggered, this, [copy, texts] {
        copy(texts.module + '\t' + texts.usage + '\t' + texts.size + '\t' + texts.fileDate + '\t' + texts.fullPath);
    });
    // The path as a user can use it (without the kernel's note) and the file's own name in its
    // own case; the row's Module column keeps the list's upper-cased key.
    const TModuleData& module = *ModuleList->Objects(index);
    const std::string path = usablePath(module);
    const std::string name = moduleFileName(module);
    connect(menu->addAction(tr("Copy P&ath")), &QAction::triggered, this, [copy, path] { copy(path); });
    connect(menu->addAction(tr("Copy &Module Name")), &QAction::triggered, this, [copy, name] { copy(name); });
    if (frmMain) {
        // The frame's commands for one module (other windows about it) follow the window's own.
        const int before = static_cast<int>(menu->actions().size());
        QAction* separator = menu->addSeparator();
        frmMain->addModuleCommands(*menu, ModuleList->Strings(index), *ModuleList->Objects(index));
        if (menu->actions().size() == before + 1)
            menu->removeAction(separator);
    }
    return menu;
}

QStringList moduleColumnTitles()
{
    return {TfrmModuleClient::tr("Module"), TfrmModuleClient::tr("Usage"), TfrmModuleClient::tr("Size"),
            TfrmModuleClient::tr("File Date"), TfrmModuleClient::tr("Full Path")};
}

void setUpModuleColumns(QTreeView& view)
{
    view.setRootIsDecorated(false);
    view.setUniformRowHeights(true);
    view.setSelectionMode(QAbstractItemView::SingleSelection);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.setAllColumnsShowFocus(true);
    view.setIconSize(QSize(16, 16));
    // A view of items takes the titles here; a view of a model has them from its model.
    if (auto* items = qobject_cast<QTreeWidget*>(&view)) {
        items->setColumnCount(5);
        items->setHeaderLabels(moduleColumnTitles());
        items->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        items->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    }
    QHeaderView* header = view.header();
    header->setStretchLastSection(false);
    const int widths[] = {105, 43, 55, 60};
    for (int c = 0; c < 4; ++c)
        header->resizeSection(c, widths[c]);
}

TfrmModuleClient* moduleClientOf(QMdiSubWindow* child)
{
    return child ? qobject_cast<TfrmModuleClient*>(child->widget()) : nullptr;
}

QString uniqueCaption(const QMdiArea& area, const QString& caption)
{
    // Snapshots taken within one second would read alike: a caption an open window already
    // has gets " (2)", " (3)", as a desktop names a second copy.
    QSet<QString> taken;
    for (const QMdiSubWindow* child : area.subWindowList())
        taken.insert(child->windowTitle());
    QString unique = caption;
    for (int n = 2; taken.contains(unique); ++n)
        unique = caption + QStringLiteral(" (%1)").arg(n);
    return unique;
}

void TfrmModuleClient::showComparedLine()
{
    // The legend of the pictures stands in the line as well as in their tooltips.
    if (!IsComparison) {
        lblCompared->hide();
        return;
    }
    QString text;
    if (!NewerCaption.isEmpty() || !OlderCaption.isEmpty())
        text = tr("Newer: %1; older: %2").arg(NewerCaption, OlderCaption);
    lblCompared->setText(text);
    lblCompared->setVisible(!text.isEmpty());
    lblLegend->show();
}

namespace {

TfrmModuleClient* openListWindow(const CreationParameters& parameters, const QString& captionSuffix,
                                 const QString& newerCaption = {}, const QString& olderCaption = {})
{
    if (!frmMain)
        throw std::logic_error("A list window needs the frame.");
    const bool IsComparison = parameters.isComparison;
    creation = parameters;
    struct Reset {
        ~Reset() { creation = CreationParameters{}; }
    } reset;

    auto client = std::make_unique<TfrmModuleClient>();
    QMdiArea* area = frmMain->mdiArea();
    QWidget* frame = frmMain->frameWidget();
    QMdiSubWindow* sub = area->addSubWindow(client.get());
    client.release();
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowIcon(applicationIcon());
    sub->show();
    // The area's default placement gives the top; the window starts at the area's left
    // border, as wide as the frame less its border.
    sub->setGeometry(0, sub->y(), area->viewport()->width(), sub->height());
    sub->resize(frame->width() - 8, sub->height());
    auto* window = moduleClientOf(sub);
    window->IsComparison = IsComparison;
    sub->setWindowTitle(uniqueCaption(*area, moduleListCaption(IsComparison, window->ModuleList->Count(), window->CreatedAt) +
                                                 captionSuffix));
    if (IsComparison && !newerCaption.isEmpty()) {
        window->NewerCaption = newerCaption;
        window->OlderCaption = olderCaption;
    }
    window->showComparedLine();
    area->setActiveSubWindow(sub);
    return window;
}

} // namespace

void OpenModuleList(bool IsComparison, TModuleList* NewerList, TModuleList* OlderList, const QString& newerCaption,
                    const QString& olderCaption)
{
    openListWindow(CreationParameters{IsComparison, NewerList, OlderList, nullptr}, QString(), newerCaption,
                   olderCaption);
}

TfrmModuleClient* OpenModuleDocument(SnapshotDocument document, const QString& captionSuffix, ListOrigin origin)
{
    return openListWindow(CreationParameters{document.comparison, nullptr, nullptr, &document, origin}, captionSuffix);
}

ModuleClientSource::ModuleClientSource(TfrmModuleClient& client) : FClient(&client)
{
    ++client.ReportLocks;
}

ModuleClientSource::~ModuleClientSource()
{
    if (FClient)
        --FClient->ReportLocks;
}

ReportHeading ModuleClientSource::heading() const
{
    ReportHeading heading;
    if (!FClient)
        return heading;
    if (const QMdiSubWindow* sub = FClient->subWindow())
        heading.caption = toCore(sub->windowTitle());
    heading.host = FClient->Host;
    heading.note = toCore(FClient->lblUnreadable->text());
    heading.newer = toCore(FClient->NewerCaption);
    heading.older = toCore(FClient->OlderCaption);
    return heading;
}

bool ModuleClientSource::isComparison() const
{
    return FClient && FClient->IsComparison;
}

int ModuleClientSource::itemCount() const
{
    return FClient ? FClient->Rows->rowCount() : 0;
}

ModuleRowTexts ModuleClientSource::rowTexts(int index) const
{
    // The report goes in the list's own order, whatever order the view is sorted in.
    return FClient ? FClient->moduleRowTexts(index) : ModuleRowTexts{};
}

int ModuleClientSource::moduleCount() const
{
    return FClient && FClient->ModuleList ? FClient->ModuleList->Count() : 0;
}

TModuleChange ModuleClientSource::change(int index) const
{
    return FClient->ModuleList->Objects(index)->Change;
}

std::unique_ptr<ReportSource> activeListReportSource(const ListFrame& frame)
{
    const QList<QMdiSubWindow*> children = frame.childrenByActivation();
    TfrmModuleClient* client = children.isEmpty() ? nullptr : moduleClientOf(children.first());
    if (!client)
        return nullptr;
    return std::make_unique<ModuleClientSource>(*client);
}
