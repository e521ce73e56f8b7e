#include "lists/tsClient.h"

#include "lists/FindBar.h"
#include "lists/ListDocument.h"
#include "lists/tsDetail.h"
#include "platform/HostName.h"
#include "snapshot/Compare.h"
#include "snapshot/Provenance.h"
#include "snapshot/SnapshotFile.h"
#include "snapshot/StaleRow.h"
#include "ui/Command.h"
#include "ui/ListFrame.h"
#include "ui/Pictures.h"
#include "ui/Text.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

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
} creation;

// The override cursor is a stack; the guard pops exactly what it pushed, also on an exception.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

/** Where a row keeps the index of its picture in imageList. */
constexpr int kImageIndexRole = Qt::UserRole;
/** Where a row keeps the index of its module in ModuleList. */
constexpr int kModuleIndexRole = Qt::UserRole + 1;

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
    char number[16];
    std::snprintf(number, sizeof number, "%d", static_cast<int>(count));
    const QString caption = isComparison ? TfrmModuleClient::tr("Comparison: ") : QString();
    return caption + QString::fromLatin1(number) + TfrmModuleClient::tr(" modules at ") +
           fromCore(platform::formatDateTime(createdAt));
}

QString unreadableProcessesNote(std::int32_t count)
{
    return fromCore(::unreadableProcessesNote(count, "sudo -E tessaly"));
}

TModuleListView::TModuleListView(QWidget* parent) : QTreeWidget(parent) {}

void TModuleListView::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        // The list's own press selects only over the Module column; elsewhere it selects nothing.
        const QModelIndex index = indexAt(pos);
        if (index.isValid() && index.column() == 0) {
            QTreeWidget::mousePressEvent(event);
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
    QTreeWidget::keyPressEvent(event);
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
    lvModules->setRootIsDecorated(false);
    lvModules->setUniformRowHeights(true);
    lvModules->setSelectionMode(QAbstractItemView::SingleSelection);
    lvModules->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvModules->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvModules->setItemsExpandable(false);
    lvModules->setAllColumnsShowFocus(true);
    lvModules->setIconSize(QSize(16, 16));
    lvModules->setColumnCount(5);
    lvModules->setHeaderLabels({tr("Module"), tr("Usage"), tr("Size"), tr("File Date"), tr("Full Path")});
    // The selected row stays highlighted while the window is inactive.
    QPalette palette = lvModules->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, palette.color(QPalette::Active, QPalette::HighlightedText));
    lvModules->setPalette(palette);
    QHeaderView* header = lvModules->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->resizeSection(0, 105);
    header->resizeSection(1, 43);
    header->resizeSection(2, 55);
    header->resizeSection(3, 60);
    header->resizeSection(4, 12);
    lvModules->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    lvModules->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(lvModules, 1);

    lblUnreadable = new QLabel(this);
    lblUnreadable->setObjectName(QStringLiteral("lblUnreadable"));
    lblUnreadable->setContentsMargins(4, 2, 4, 2);
    lblUnreadable->setWordWrap(true);
    lblUnreadable->hide();
    layout->addWidget(lblUnreadable);

    connect(lvModules, &TModuleListView::mouseDown, this, &TfrmModuleClient::lvModulesMouseDown);
    // Enter opens the selected row's details, and the Menu key or a right-click its row menu,
    // through the same handler as the double-click.
    connect(lvModules, &TModuleListView::rowActivated, this, [this] {
        runCommand(this, [this] {
            const QList<QTreeWidgetItem*> selected = lvModules->selectedItems();
            if (!selected.isEmpty())
                openDetails(moduleIndexOfRow(lvModules->indexOfTopLevelItem(selected.first())));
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
    FindBar = new TFindBar(lvModules, ModuleList, this);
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
    imageList.append(QIcon(rowPicture(QStringLiteral("dot"))));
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
                imageList.append(QIcon(rowPicture(QString::fromLatin1(name))));
        UnreadableProcesses = creation.document->unreadableProcesses;
        FileDates = std::move(creation.document->fileDates);
        Host = creation.document->host.empty() ? platform::hostName() : creation.document->host;
    } else if (!creation.isComparison) {
        std::unique_ptr<platform::ProcessTable> table =
            frmMain ? frmMain->newProcessTable() : platform::makeSystemProcessTable();
        const SnapshotCounts counts = table ? TakeModuleSnapshot(*ModuleList, *table) : SnapshotCounts{};
        UnreadableProcesses = counts.unreadableProcesses;
        Host = platform::hostName();
    } else {
        for (const char* name : {"left", "right", "up", "down"})
            imageList.append(QIcon(rowPicture(QString::fromLatin1(name))));
        if (creation.newerList && creation.olderList)
            CompareSnapshots(*creation.newerList, *creation.olderList, *ModuleList);
        Host = platform::hostName();
    }
    ModuleList->Sort();
    fillRows();
    lblUnreadable->setText(unreadableProcessesNote(UnreadableProcesses));
    lblUnreadable->setVisible(UnreadableProcesses > 0);
    CreatedAt = creation.document ? creation.document->createdAt : platform::now();
    list.release();
}

void TfrmModuleClient::fillRows()
{
    lvModules->clear();
    const std::int32_t count = ModuleList->Count();
    QList<QTreeWidgetItem*> items;
    items.reserve(count);
    int staleImage = -1;
    for (std::int32_t i = 0; i < count; ++i) {
        const TModuleData& module = *ModuleList->Objects(i);
        // A live list reads each file's date now; a document brings the dates it was saved with.
        auto date = FileDates.find(module.ModulePath);
        if (date == FileDates.end() && !creation.document)
            date = FileDates.emplace(module.ModulePath, platform::fileModificationDate(module.ModulePath)).first;
        ModuleRowTexts texts =
            formatModuleRow(ModuleList->Strings(i), module, date == FileDates.end() ? std::nullopt : date->second);
        int image = creation.isComparison ? changeImage(module.Change) : 0;
        if (!creation.isComparison && runsStaleBuild(module)) {
            // The stale sign joins the pictures when the first row needs it.
            if (staleImage < 0) {
                staleImage = static_cast<int>(imageList.size());
                imageList.append(QIcon(rowPicture(QStringLiteral("stale"))));
            }
            image = staleImage;
        }
        auto* item = new QTreeWidgetItem;
        item->setText(0, fromCore(texts.module));
        item->setText(1, fromCore(texts.usage));
        item->setText(2, fromCore(texts.size));
        item->setText(3, fromCore(texts.fileDate));
        item->setText(4, fromCore(texts.fullPath));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        item->setIcon(0, imageList.value(image));
        item->setData(0, kImageIndexRole, image);
        item->setData(0, kModuleIndexRole, i);
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
        items.append(item);
    }
    lvModules->setUpdatesEnabled(false);
    lvModules->addTopLevelItems(items);
    lvModules->resizeColumnToContents(4);
    lvModules->setUpdatesEnabled(true);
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
    const QTreeWidgetItem* item = lvModules->topLevelItem(row);
    if (!item)
        throw EListError();
    auto text = [item](int column) { return toCore(item->text(column)); };
    return ModuleRowTexts{text(0), text(1), text(2), text(3), text(4)};
}

int TfrmModuleClient::rowImageIndex(int row) const
{
    const QTreeWidgetItem* item = lvModules->topLevelItem(row);
    if (!item)
        throw EListError();
    return item->data(0, kImageIndexRole).toInt();
}

void TfrmModuleClient::lvModulesMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers, QPoint pos)
{
    if (Button != Qt::LeftButton) {
        LastHitIndex = -1;
        return;
    }
    if (!lvModules->selectedItems().isEmpty()) {
        LastHitIndex = -1;
        return;
    }
    if (!lvModules->itemAt(QPoint(2, pos.y()))) {
        LastHitIndex = -1;
        return;
    }
    QTreeWidgetItem* topItem = lvModules->itemAt(QPoint(2, 0));
    const int top = topItem ? lvModules->indexOfTopLevelItem(topItem) : 0;
    const int rowHeight = std::max(1, lvModules->sizeHintForRow(0));
    const int visible = lvModules->viewport()->height() / rowHeight;
    const int last = std::min(top + visible, lvModules->topLevelItemCount() - 1);
    const int right = lvModules->header()->length() - lvModules->header()->offset();
    for (int row = top; row <= last; ++row) {
        QTreeWidgetItem* item = lvModules->topLevelItem(row);
        QRect bounds = lvModules->visualItemRect(item);
        bounds.setLeft(-lvModules->header()->offset());
        bounds.setRight(right - 1);
        if (bounds.contains(pos)) {
            item->setSelected(true);
            lvModules->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
            LastHitIndex = row;
            return;
        }
    }
    // A fruitless scan selects nothing, so it must not leave an older row for the double-click.
    LastHitIndex = -1;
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
    lvModules->clear();
    delete ModuleList;
    ModuleList = nullptr;
    if (frmMain)
        frmMain->listWindowClosing(IsComparison);
}

int TfrmModuleClient::moduleIndexOfRow(int row) const
{
    const QTreeWidgetItem* item = row >= 0 ? lvModules->topLevelItem(row) : nullptr;
    return item ? item->data(0, kModuleIndexRole).toInt() : -1;
}

void TfrmModuleClient::lvModulesDblClick()
{
    std::int32_t row = -1;
    const QList<QTreeWidgetItem*> selected = lvModules->selectedItems();
    if (!selected.isEmpty())
        row = lvModules->indexOfTopLevelItem(selected.first());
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
    wantModuleProvenance(*ModuleList);

    openModuleDetails(ModuleList->Strings(index), *module)->setSourceWindow(this);
}

void TfrmModuleClient::lvModulesContextMenu(QPoint pos, bool byKeyboard)
{
    QTreeWidgetItem* item = byKeyboard ? nullptr : lvModules->itemAt(pos);
    if (byKeyboard) {
        // The Menu key asks for the selected row's menu, shown below that row.
        const QList<QTreeWidgetItem*> selected = lvModules->selectedItems();
        item = selected.isEmpty() ? lvModules->currentItem() : selected.first();
        if (!item)
            return;
        lvModules->scrollToItem(item);
        pos = lvModules->visualItemRect(item).bottomLeft();
    }
    if (!item)
        return;
    lvModules->setCurrentItem(item);
    item->setSelected(true);
    const int row = lvModules->indexOfTopLevelItem(item);
    LastHitIndex = row;
    std::unique_ptr<QMenu> menu(createRowMenu(moduleIndexOfRow(row)));
    if (menu)
        menu->exec(lvModules->viewport()->mapToGlobal(pos));
}

QMenu* TfrmModuleClient::createRowMenu(int index)
{
    if (!ModuleList || index < 0 || index >= ModuleList->Count())
        return nullptr;
    int row = -1;
    for (int r = 0; r < lvModules->topLevelItemCount() && row < 0; ++r)
        if (moduleIndexOfRow(r) == index)
            row = r;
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
    connect(menu->addAction(tr("Copy &Path")), &QAction::triggered, this, [copy, texts] { copy(texts.fullPath); });
    connect(menu->addAction(tr("Copy &Module Name")), &QAction::triggered, this, [copy, texts] { copy(texts.module); });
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

TfrmModuleClient* moduleClientOf(QMdiSubWindow* child)
{
    return child ? qobject_cast<TfrmModuleClient*>(child->widget()) : nullptr;
}

namespace {

TfrmModuleClient* openListWindow(const CreationParameters& parameters, const QString& captionSuffix)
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
    sub->setWindowTitle(moduleListCaption(IsComparison, window->ModuleList->Count(), window->CreatedAt) + captionSuffix);
    area->setActiveSubWindow(sub);
    return window;
}

} // namespace

void OpenModuleList(bool IsComparison, TModuleList* NewerList, TModuleList* OlderList)
{
    openListWindow(CreationParameters{IsComparison, NewerList, OlderList, nullptr}, QString());
}

TfrmModuleClient* OpenModuleDocument(SnapshotDocument document, const QString& captionSuffix)
{
    return openListWindow(CreationParameters{document.comparison, nullptr, nullptr, &document}, captionSuffix);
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

bool ModuleClientSource::isComparison() const
{
    return FClient && FClient->IsComparison;
}

int ModuleClientSource::itemCount() const
{
    return FClient ? FClient->lvModules->topLevelItemCount() : 0;
}

ModuleRowTexts ModuleClientSource::rowTexts(int index) const
{
    return FClient ? FClient->rowTexts(index) : ModuleRowTexts{};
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
