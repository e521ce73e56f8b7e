#pragma once

#include "snapshot/ModuleData.h"

#include <QDialog>
#include <QList>
#include <QRect>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TfrmModuleClient;
class TVersionResource;

/**
 * The details of one module: its version strings and the processes that use it. Modeless;
 * it holds copies of what it shows, so it outlives the list window that opened it, and it
 * frees itself when closed.
 */
class TfrmModuleDetails : public QDialog {
    Q_OBJECT
public:
    explicit TfrmModuleDetails(QWidget* parent = nullptr);
    ~TfrmModuleDetails() override;

    /** Captions the dialog with `key` and shows `module`'s processes and its file's version strings. */
    void showModule(const std::string& key, const TModuleData& module);
    /**
     * Where the version boxes were read: the running build (through the mapping of the process
     * named), or the file now on disk.
     */
    QString versionSource() const;
    /** The list window whose capture the process view of a "Used by..." row reads. */
    void setSourceWindow(TfrmModuleClient* window) { FSource = window; }

    QPushButton* cmdClose;
    /** What the processes run of the module: current, or which of them run an old build. */
    QLabel* lblState;
    /** The build-id the processes run beside the one of the file on disk. */
    QLabel* lblBuildIds;
    QLineEdit* txtBuildIds;
    QGroupBox* GroupBox1;
    QTreeWidget* lvProcesses;
    QGroupBox* GroupBox2;
    QLabel* Label1;
    QLineEdit* txtCoName;
    QLineEdit* txtDesc;
    QLabel* Label2;
    QLineEdit* txtFVersion;
    QLabel* Label3;
    QLineEdit* txtIntName;
    QLabel* Label4;
    QLabel* Label5;
    QLineEdit* txtProdName;
    QLabel* Label6;
    QLineEdit* txtPVersion;
    QLineEdit* txtOrigFilename;
    QLabel* Label7;
    QLabel* Label8;
    QLineEdit* txtCopyright;
    std::unique_ptr<TVersionResource> vr;

    /** How much larger than the design the dialog is laid out, from its font: 1 at 8 points on 96 dpi. */
    double designScale() const;

public slots:
    void cmdCloseClick();
    /** Opens the modules of the process of a "Used by..." row (double-click or Enter). */
    void lvProcessesActivated(QTreeWidgetItem* item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // How a control follows the dialog's growth beyond its least size.
    enum Follow : unsigned { Stay = 0, Wider = 1, Right = 2, Taller = 4, Down = 8 };
    struct Placed {
        QWidget* widget;
        QRect design;
        unsigned follow;
    };
    /** The state line, the build-ids and the version boxes from the running build where it can be read. */
    void showState(const TModuleData& module);
    QString FVersionSource;
    /** Places every control from its design rectangle, the font's scale and the dialog's size. */
    void layOut();
    std::vector<Placed> FPlaced;
    QList<QLabel*> FLabels;
    bool FLayingOut = false;
    QPointer<TfrmModuleClient> FSource;
};

/** A process id as the details dialog shows it: as the platform's own tools do (decimal on Linux). */
QString formatProcessId(std::uint32_t processId);
/** A usage count as the details dialog shows it: "%4d". */
QString formatUsageCount(std::int32_t usageCount);

/**
 * Opens a new details dialog of `module` under `key`, owned by the frame so that it stays when
 * the window that opened it closes; shown modeless and in front.
 */
TfrmModuleDetails* openModuleDetails(const std::string& key, const TModuleData& module);

/** The latest details dialog; null once it has been freed. */
extern QPointer<TfrmModuleDetails> frmModuleDetails;
