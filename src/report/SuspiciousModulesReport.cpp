/*
 * Prints suspicious findings grouped by reason, using the same two stages as the stale-libraries
 * report: makeRows flattens the findings into rows, and qrptSuspiciousNeedData hands them to the
 * engine one by one. The constructor lays out the bands and installs the callbacks; BeforePrint
 * remakes the rows and rewinds FNextRow, so paper and orientation must be set before a build. A
 * preview is refused while this report or either of two others is building.
 */
#include "report/SuspiciousModulesReport.h"

#include "report/Report.h"
#include "report/ReportWindows.h"
#include "report/StaleLibrariesReport.h"

#include "ui/Text.h"

#include <QFontMetricsF>

#include <algorithm>

namespace {

// Separate from the flag of the same name in the stale-libraries report, since both sit in unnamed
// namespaces; other reports can read this one only through building().
bool gBuilding = false;

constexpr int kProcessIdLeft = 10, kProcessIdWidth = 66;
constexpr int kExecutableLeft = 92;
// With no Unit column between them, executable names get 560 - 92 - 6 = 462 pixels.
constexpr int kUserLeft = 560;
// The finding label adds 12 to this and starts at 104, slightly inside the executable name above
// it.
constexpr int kFindingLeft = 92;
constexpr double kColumnGap = 6;

void setLabel(TQRLabel& label, int left, int top, const QFont& font, const QColor& color, const QString& caption = {})
{
    label.Left = left;
    label.Top = top;
    label.Font = font;
    label.Color = color;
    label.Caption = caption;
}

// Measures with the label's own font and never passes a negative width on, even where the column
// starts beyond the band's edge.
QString fitted(const QString& text, const QFont& font, double limit)
{
    return fitText(text, QFontMetricsF(font), std::max(0.0, limit));
}

} // namespace

QString suspiciousFindingLine(const SuspiciousFinding& finding)
{
    // The path is optional and is tested before it is read; a finding without one is about a
    // memory region and says so.
    return (finding.path ? fromCore(*finding.path) : QObject::tr("memory")) + QStringLiteral(": ") + fromCore(finding.detail);
}

TSuspiciousModulesReport::TSuspiciousModulesReport(SuspiciousReport report, platform::TDateTime createdAt, QString unreadableNote)
    : FReport(std::move(report)), FCreatedAt(createdAt), FUnreadableNote(std::move(unreadableNote))
{
    // The page header text is made from the report's host and time, so both members must be filled
    // by now.
    layOutBands();
}

bool TSuspiciousModulesReport::building()
{
    return gBuilding;
}

// Runs once per object. Pointers to member labels and callbacks holding `this` are stored here,
// which ties the report to its address.
void TSuspiciousModulesReport::layOutBands()
{
    const QFont title = reportFont(QStringLiteral("Arial"), 16, true, true);
    const QFont caption = reportFont(QStringLiteral("MS Sans Serif"), 11, true, true);
    const QFont detail = reportFont(QStringLiteral("MS Sans Serif"), 11, false, false);
    const QFont heading = reportFont(QStringLiteral("MS Sans Serif"), 11, true, false);
    const QColor ink = Qt::black;
    setLabel(lblTitle, 0, 7, title, QColor(0, 0, 128), QStringLiteral("Tessaly - Suspicious Modules"));
    lblTitle.Alignment = taCenter;
    lblTitle.AlignToBand = true;
    // Right-justified from 0, but its width is only known once the paper is, so BeforePrint sets
    // it.
    setLabel(lblTakenAt, 0, 12, detail, ink, staleReportTakenAt(FReport.host, FCreatedAt));
    lblTakenAt.Alignment = taRightJustify;
    QRBandTitle.BandType = rbPageHeader;
    QRBandTitle.Height = 30;
    QRBandTitle.LinkBand = &QRBandColumns;
    QRBandTitle.Controls = {&lblTitle, &lblTakenAt};

    setLabel(lblColProcessId, kProcessIdLeft, 12, caption, ink, QStringLiteral("Process ID"));
    lblColProcessId.Alignment = taRightJustify;
    lblColProcessId.Width = kProcessIdWidth;
    setLabel(lblColExecutable, kExecutableLeft, 12, caption, ink, QStringLiteral("Executable"));
    setLabel(lblColUser, kUserLeft, 12, caption, ink, QStringLiteral("User"));
    QRBandColumns.BandType = rbColumnHeader;
    QRBandColumns.Height = 31;
    QRBandColumns.LinkBand = &QRBandDetail;
    QRBandColumns.Controls = {&lblColProcessId, &lblColExecutable, &lblColUser};

    // These labels overlap within a single detail band. Each row fills only those of its own kind,
    // which keeps the texts from printing over each other.
    setLabel(lblReason, 3, 3, heading, ink);
    setLabel(lblProcessId, kProcessIdLeft, 3, detail, ink);
    lblProcessId.Alignment = taRightJustify;
    lblProcessId.Width = kProcessIdWidth;
    setLabel(lblExecutable, kExecutableLeft, 3, detail, ink);
    setLabel(lblUser, kUserLeft, 3, detail, ink);
    // Grey and indented, to set the finding apart from the process row it belongs to.
    setLabel(lblFinding, kFindingLeft + 12, 3, detail, QColor(64, 64, 64));
    setLabel(lblSummary, 3, 3, heading, ink);
    setLabel(lblNote, 3, 3, detail, ink);
    QRBandDetail.BandType = rbDetail;
    QRBandDetail.Height = 20;
    QRBandDetail.LinkBand = &QRBandFooter;
    QRBandDetail.Controls = {&lblReason, &lblProcessId, &lblExecutable, &lblUser, &lblFinding, &lblSummary, &lblNote};

    setLabel(lblPage, 0, 7, heading, ink);
    lblPage.AlignToBand = true;
    lblPage.AutoSize = false;
    lblPage.Alignment = taCenter;
    lblPage.Width = 43;
    lblPage.Height = 17;
    QRBandFooter.BandType = rbPageFooter;
    QRBandFooter.Height = 30;
    QRBandFooter.Controls = {&lblPage};

    qrptSuspicious.ReportTitle = QStringLiteral("Tessaly - Suspicious Modules");
    qrptSuspicious.Bands = {&QRBandTitle, &QRBandColumns, &QRBandDetail, &QRBandFooter};
    // The width is taken anew at each call: a page turned to landscape moves the time to the new
    // right edge and lets longer texts through uncut.
    qrptSuspicious.BeforePrint = [this](bool&) {
        lblTakenAt.Width = static_cast<int>(qrptSuspicious.designSize().width()) - 3;
        makeRows();
        FNextRow = 0;
    };
    qrptSuspicious.OnNeedData = [this](bool& MoreData) { qrptSuspiciousNeedData(MoreData); };
}

// Scans all findings once per reason, which groups them without sorting and keeps their given
// order inside a group. Groups follow kSuspiciousReasons, so a new reason must be listed there for
// its findings to be printed.
void TSuspiciousModulesReport::makeRows()
{
    FRows.clear();
    const double bandWidth = qrptSuspicious.designSize().width();
    for (const auto reason : kSuspiciousReasons) {
        // The heading waits for the first match, so a reason without findings leaves neither a
        // heading nor a blank row.
        bool first = true;
        for (const SuspiciousFinding& f : FReport.findings) {
            if (f.reason != reason)
                continue;
            if (first) {
                // Separates this group from the one before; the first group has nothing above it
                // and gets no gap.
                if (!FRows.empty())
                    FRows.push_back(Row{});
                const QString title = fromCore(suspiciousReasonName(reason)) + QStringLiteral(": ") +
                                      fromCore(suspiciousReasonTitle(reason));
                FRows.push_back(Row{Row::Reason, {fitted(title, lblReason.Font, bandWidth - lblReason.Left)}});
                first = false;
            }
            // Each finding makes two rows, so a process with two findings is named twice. Two
            // findings for one reason and one for another give 11 rows: 1 + 4, blank, 1 + 2,
            // blank, summary.
            FRows.push_back(Row{Row::Process,
                                {fromCore(platform::formatProcessId(f.processId)),
                                 fitted(fromCore(f.executable), lblExecutable.Font, kUserLeft - kExecutableLeft - kColumnGap),
                                 fitted(fromCore(f.user), lblUser.Font, bandWidth - kUserLeft)}});
            FRows.push_back(Row{Row::Finding, {fitted(suspiciousFindingLine(f), lblFinding.Font, bandWidth - lblFinding.Left)}});
        }
    }
    if (!FRows.empty())
        FRows.push_back(Row{});
    // Tells a process table that could not be read from one that was read and gave no findings.
    const QString summary = FReport.captured ? fromCore(suspiciousSummary(FReport))
                                             : QObject::tr("The process table could not be read, so nothing is known of the processes.");
    FRows.push_back(Row{Row::Summary, {summary}});
    // Follows the summary directly, with no blank row between them.
    if (!FUnreadableNote.isEmpty())
        FRows.push_back(Row{Row::Note, {fitted(FUnreadableNote, lblNote.Font, bandWidth - lblNote.Left)}});
}

void TSuspiciousModulesReport::qrptSuspiciousNeedData(bool& MoreData)
{
    // Emptying every label first means a case below sets only what its row shows. A label left out
    // of this list would carry its text into the following rows.
    for (TQRLabel* label : {&lblReason, &lblProcessId, &lblExecutable, &lblUser, &lblFinding, &lblSummary, &lblNote})
        label->Caption.clear();
    if (FNextRow >= FRows.size()) {
        MoreData = false;
        return;
    }
    // The cursor moves on for blank rows too, so each call uses up exactly one row.
    const Row& row = FRows[FNextRow++];
    switch (row.kind) {
    case Row::Reason: lblReason.Caption = row.texts[0]; break;
    case Row::Process:
        lblProcessId.Caption = row.texts[0];
        lblExecutable.Caption = row.texts[1];
        lblUser.Caption = row.texts[2];
        break;
    case Row::Finding: lblFinding.Caption = row.texts[0]; break;
    case Row::Summary: lblSummary.Caption = row.texts[0]; break;
    case Row::Note: lblNote.Caption = row.texts[0]; break;
    case Row::Blank: break;
    }
    MoreData = true;
}

// Needs no preview and sets no flag; the pages are laid out for whatever paper qrptSuspicious
// holds at the time.
bool TSuspiciousModulesReport::buildPages(const std::function<bool(int rows, int pages)>& keepGoing)
{
    return qrptSuspicious.Prepare(keepGoing);
}

bool TSuspiciousModulesReport::Preview(QWidget* parent)
{
    // The reports share the captions in QRPrinter(), which a second preview would overwrite.
    if (gBuilding || TStaleLibrariesReport::building() || TfrmReport::building())
        return false;
    gBuilding = true;
    // Declared after the flag is set, so its destructor runs only for a call that got past the
    // check, and does so on exceptions too.
    struct Done {
        ~Done() { gBuilding = false; }
    } done;
    QRPrinter().PreviewCaption = QStringLiteral("Tessaly - Suspicious Modules");
    QRPrinter().ProgressCaption = QStringLiteral("Building Report...");
    // The setup last chosen by the user replaces the report's default paper before any row is
    // measured.
    const PageSetup setup = rememberedPageSetup(qrptSuspicious.Paper);
    qrptSuspicious.Paper = setup.paper;
    qrptSuspicious.Orientation = setup.orientation;
    return qrptSuspicious.Preview(parent);
}

void printSuspiciousModules(QWidget* owner, const SuspiciousReport& report, platform::TDateTime createdAt,
                            const QString& unreadableNote)
{
    // Lives on the stack for the length of the call, which is enough because the preview is modal.
    TSuspiciousModulesReport suspicious(report, createdAt, unreadableNote);
    suspicious.Preview(owner);
}
