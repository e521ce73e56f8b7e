#include "lists/tsProcess.h"

#include "lists/tsClient.h"
#include "platform/ProcessTable.h"
#include "snapshot/ProcessModules.h"
#include "ui/ListFrame.h"
#include "ui/Pictures.h"
#include "ui/Text.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTreeWidget>
#include <QVBoxLayout>

QString processModulesCaption(std::uint32_t processId, const std::string& processName)
{
    std::string name = processName;
    // A kernel thread's "[comm]" has no folder; a path is named by its last part, as ps names it.
    if (const auto slash = name.find_last_of('/'); slash != std::string::npos && slash + 1 < name.size())
        name = name.substr(slash + 1);
    return QObject::tr("Modules of %1 %2")
        .arg(fromCore(platform::formatProcessId(processId)), fromCore(name));
}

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
    const QIcon dot = rowIcon(QStringLiteral("dot"));
    QList<QTreeWidgetItem*> items;
    for (const std::int32_t index : modulesOfProcess(*source.ModuleList, processId, processName)) {
        // The rows read as the list window's own rows read.
        const ModuleRowTexts texts = source.moduleRowTexts(index);
        auto* item = new QTreeWidgetItem;
        const std::string* cells[] = {&texts.module, &texts.usage, &texts.size, &texts.fileDate, &texts.fullPath};
        for (int c = 0; c < 5; ++c)
            item->setText(c, fromCore(*cells[c]));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        item->setIcon(0, dot);
        items.append(item);
    }
    lvModules->addTopLevelItems(items);
    lvModules->resizeColumnToContents(4);
}

TfrmProcessModules* openProcessModules(const TfrmModuleClient& source, std::uint32_t processId,
                                       const std::string& processName)
{
    if (!frmMain)
        throw std::logic_error("A process view needs the frame.");
    auto* view = new TfrmProcessModules(source, processId, processName);
    QMdiArea* area = frmMain->mdiArea();
    QMdiSubWindow* sub = area->addSubWindow(view);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowIcon(applicationIcon());
    sub->resize(std::min(area->viewport()->width(), 640), std::max(sub->height(), 240));
    sub->show();
    area->setActiveSubWindow(sub);
    return view;
}
