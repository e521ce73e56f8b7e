#pragma once

#include "platform/DateTime.h"
#include "report/ReportEngine.h"
#include "snapshot/Stale.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QWidget;

/**
 * The report of a stale-libraries window, "Tessaly - Stale Libraries": one group per library
 * (its path, then its state, package and upgrade time), its processes below it in the columns
 * Process ID, Executable, Unit and User, a blank row between groups, and the line that sums the
 * list up at the end. It holds its own copy of what it prints, so the window may close meanwhile.
 */
class TStaleLibrariesReport {
public:
    /** `unreadableNote`: the window's line about processes it could not read, printed last; empty for none. */
    TStaleLibrariesReport(StaleReport report, platform::TDateTime createdAt, QString unreadableNote = {});
    TStaleLibrariesReport(const TStaleLibrariesReport&) = delete;
    TStaleLibrariesReport& operator=(const TStaleLibrariesReport&) = delete;

    /**
     * The restart verdict, one line each (what to restart, whether to reboot), printed above the
     * first library; empty for none.
     */
    QStringList VerdictLines;

    /** Builds the pages into qrptStale.pages() with no window; false when `keepGoing` cancelled. */
    bool buildPages(const std::function<bool(int rows, int pages)>& keepGoing = {});
    /** Builds the pages under the progress window and shows them in the modal preview. */
    bool Preview(QWidget* parent);

    /** Whether one is being built or previewed; a second one is not started meanwhile. */
    static bool building();

    TQuickReport qrptStale;
    TQRBand QRBandTitle;
    TQRLabel lblTitle;
    TQRLabel lblTakenAt;
    TQRBand QRBandColumns;
    TQRLabel lblColProcessId;
    TQRLabel lblColExecutable;
    TQRLabel lblColUnit;
    TQRLabel lblColUser;
    TQRBand QRBandDetail;
    TQRLabel lblLibrary; ///< a group's first row: the library's path
    TQRLabel lblFacts;   ///< its second: state, package, upgrade time
    TQRLabel lblProcessId;
    TQRLabel lblExecutable;
    TQRLabel lblUnit;
    TQRLabel lblUser;
    TQRLabel lblSummary; ///< the last row but one: the summing line
    TQRLabel lblNote;    ///< the last: the processes that could not be read, where there were
    TQRBand QRBandFooter;
    TQRSysData lblPage;

private:
    /** One detail row: which labels it fills and with what. */
    struct Row {
        enum Kind { Library, Facts, Process, Blank, Summary, Note } kind = Blank;
        QString texts[4];
    };

    void layOutBands();
    void makeRows();
    void qrptStaleNeedData(bool& MoreData);

    StaleReport FReport;
    platform::TDateTime FCreatedAt;
    QString FUnreadableNote;
    std::vector<Row> FRows;
    std::size_t FNextRow = 0;
};

/** The second line of a library's group: "replaced, libssl3:amd64 3.0.15-1, upgraded at ...". */
QString staleLibraryFacts(const StaleLibrary& library);
/** Where and when the list was taken, as the page header says it: "host, date time", or the time alone. */
QString staleReportTakenAt(const std::string& host, platform::TDateTime createdAt);

/**
 * The Print command of a stale-libraries window: builds its report under the progress window
 * and shows the preview, from which it is printed. Nothing happens while another report builds.
 */
void printStaleLibraries(QWidget* owner, const StaleReport& report, platform::TDateTime createdAt,
                         const QString& unreadableNote, const QStringList& verdictLines = {});
