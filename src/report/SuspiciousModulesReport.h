#pragma once

#include "platform/DateTime.h"
#include "report/ReportEngine.h"
#include "snapshot/Suspicious.h"

#include <QString>

#include <functional>
#include <vector>

class QWidget;

/**
 * The report of a suspicious-modules window, "Tessaly - Suspicious Modules": one group per
 * reason (its name and what it means), its findings below it in the columns Process ID,
 * Executable and User with the file or region and what was found on a line of its own, a blank
 * row between groups, and the line that sums the list up at the end. It holds its own copy of
 * what it prints, so the window may close meanwhile.
 */
class TSuspiciousModulesReport {
public:
    TSuspiciousModulesReport(SuspiciousReport report, platform::TDateTime createdAt, QString unreadableNote = {});
    TSuspiciousModulesReport(const TSuspiciousModulesReport&) = delete;
    TSuspiciousModulesReport& operator=(const TSuspiciousModulesReport&) = delete;

    /** Builds the pages into qrptSuspicious.pages() with no window; false when `keepGoing` cancelled. */
    bool buildPages(const std::function<bool(int rows, int pages)>& keepGoing = {});
    /** Builds the pages under the progress window and shows them in the modal preview. */
    bool Preview(QWidget* parent);

    static bool building();

    TQuickReport qrptSuspicious;
    TQRBand QRBandTitle;
    TQRLabel lblTitle;
    TQRLabel lblTakenAt;
    TQRBand QRBandColumns;
    TQRLabel lblColProcessId;
    TQRLabel lblColExecutable;
    TQRLabel lblColUser;
    TQRBand QRBandDetail;
    TQRLabel lblReason;  ///< a group's first row: the reason's name and title
    TQRLabel lblProcessId;
    TQRLabel lblExecutable;
    TQRLabel lblUser;
    TQRLabel lblFinding; ///< below each process: the file or region and what was found
    TQRLabel lblSummary;
    TQRLabel lblNote;
    TQRBand QRBandFooter;
    TQRSysData lblPage;

private:
    struct Row {
        enum Kind { Reason, Process, Finding, Blank, Summary, Note } kind = Blank;
        QString texts[3];
    };

    void layOutBands();
    void makeRows();
    void qrptSuspiciousNeedData(bool& MoreData);

    SuspiciousReport FReport;
    platform::TDateTime FCreatedAt;
    QString FUnreadableNote;
    std::vector<Row> FRows;
    std::size_t FNextRow = 0;
};

/** A finding's second line: "/dev/shm/x.so: in /dev/shm; on tmpfs", or "memory: 8 KiB in 2 regions". */
QString suspiciousFindingLine(const SuspiciousFinding& finding);

/**
 * The Print command of a suspicious-modules window: builds its report under the progress window
 * and shows the preview, from which it is printed. Nothing happens while another report builds.
 */
void printSuspiciousModules(QWidget* owner, const SuspiciousReport& report, platform::TDateTime createdAt,
                            const QString& unreadableNote);
