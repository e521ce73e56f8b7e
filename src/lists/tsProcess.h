#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <string>

class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class TfrmModuleClient;

/**
 * "Modules of PID NAME": the modules of one process of a list window's capture, in the list
 * window's row format and order. A view of one window's list, not a snapshot: it is no list
 * window, so Compare and the counting of list windows pass it over.
 */
class TfrmProcessModules : public QWidget {
    Q_OBJECT
public:
    TfrmProcessModules(const TfrmModuleClient& source, std::uint32_t processId, const std::string& processName,
                       QWidget* parent = nullptr);

    std::uint32_t ProcessID;
    QTreeWidget* lvModules;

    /** The index in the list window's list of the module a row shows; -1 for none. */
    int moduleIndexOf(const QTreeWidgetItem* item) const;
    /** Opens the details of a row's module, as the list window opens them. */
    void openDetails(const QTreeWidgetItem* item);
    /** The list window's row menu of a row's module; null once that window is closed. */
    QMenu* createRowMenu(const QTreeWidgetItem* item);

private:
    QPointer<TfrmModuleClient> FSource;
};

/** "Modules of PID NAME", NAME the last part of the process's file name. */
QString processModulesCaption(std::uint32_t processId, const std::string& processName);

/** Opens the process view of one process of `source`'s list as the frame's new active MDI child. */
TfrmProcessModules* openProcessModules(const TfrmModuleClient& source, std::uint32_t processId,
                                       const std::string& processName);
