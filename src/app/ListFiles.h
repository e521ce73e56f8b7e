#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <string>

class QProgressDialog;
class QWidget;
class TfrmMain;
class TfrmModuleClient;
class TfrmStaleLibraries;
class TfrmSuspiciousModules;

/**
 * Opens saved snapshot and comparison documents as list windows, one window each. A file that
 * cannot be read gives the one error box, naming the file and the fault, and no window; the
 * files after it still open.
 */
void openListFiles(TfrmMain& frame, const QStringList& paths);

/** Asks for saved documents and opens each as a list window. */
void openListsFromDialog(TfrmMain& frame);

/** Opens one saved document as a list window; throws SnapshotFileError "FILE: fault". */
TfrmModuleClient* openListFile(TfrmMain& frame, const QString& path);

/** What follows the caption of a list opened from `path`: " — FILE", and the host where it is another's. */
QString listFileCaptionSuffix(const QString& path, const std::string& host);

/** Asks for a file name and writes the window's list there as a snapshot document, atomically. */
void saveListAs(QWidget* parent, const TfrmModuleClient& window);
/** Asks for a file name and writes the window's list there as CSV, atomically. */
void exportList(QWidget* parent, const TfrmModuleClient& window);
/** Writes `bytes` to `path` so that the file is either whole or as it was; throws platform::FileWriteError. */
void writeListFile(const QString& path, const std::string& bytes);

/** The console command that takes, as root, the list Refresh as Administrator takes. */
QString consoleCaptureCommand();
/** Asks for a file name and writes what a stale-libraries window shows as the tessaly-stale document. */
void saveStaleLibrariesAs(QWidget* parent, const TfrmStaleLibraries& window);
/** Asks for a file name and writes what a stale-libraries window shows as CSV. */
void exportStaleLibraries(QWidget* parent, const TfrmStaleLibraries& window);
/** Save List As for a suspicious-modules window: its suspicious-module document (format "tessaly-suspicious"). */
void saveSuspiciousModulesAs(QWidget* parent, const TfrmSuspiciousModules& window);
/** Asks for a file name and writes the findings a suspicious-modules window shows as CSV. */
void exportSuspiciousModules(QWidget* parent, const TfrmSuspiciousModules& window);
/** Why Refresh as Administrator cannot run here (Linux: no pkexec), else empty. */
QString administratorRefreshUnavailable();
/** pkexec, where it is installed; empty where not. */
QString pkexecProgram();
/** The capture helper that runs with administrator rights; empty where none is installed. */
QString captureHelperProgram();
/** Where a test or a relocated install finds the helper; empty restores the search. */
void setCaptureHelperProgram(const QString& path);

/**
 * Starts the capture helper through pkexec (Windows: elevated through the "runas" verb, see
 * platform::runElevated) and returns at once, with a dialog that waits for
 * it and offers Cancel. When the helper ends, its document opens as a snapshot window
 * captioned as taken with administrator rights; a dismissed password dialog or Cancel opens
 * nothing; every other failure is shown in the one error box with its reason. `done` is then
 * called with the window, or null where none opened. Throws only where pkexec or the helper
 * is not installed.
 */
QProgressDialog* refreshAsAdministrator(TfrmMain& frame, std::function<void(TfrmModuleClient*)> done = {});
