/*
 * Turns a stale-library list into a paged report in two stages: the data is flattened into a list
 * of rows, then the report engine pulls one row for each detail band. The constructor takes the
 * data and wires bands, labels and two callbacks. BeforePrint makes the rows for the current page
 * width and rewinds the cursor; OnNeedData then fills the labels from row after row until none is
 * left. Paper, orientation and VerdictLines must therefore be set before a build starts.
 */
#include "report/StaleLibrariesReport.h"

#include "report/Report.h"
#include "report/ReportWindows.h"
#include "snapshot/StaleRow.h"

#include "ui/Text.h"

#include <QFontMetricsF>

#include <algorithm>

namespace {

// True from the moment Preview starts until it returns. A plain bool without a lock, so it only
// suits callers on one thread.
bool gBuilding = false;

// Columns of the process rows, in design pixels from the band's left edge.
constexpr int kProcessIdLeft = 10, kProcessIdWidth = 66;
// The process IDs end at 10 + 66 = 76, which leaves 16 pixels before this column.
constexpr int kExecutableLeft = 92;
// Also the right limit of the executable names: 370 - 92 - 6 leaves them 272 pixels.
constexpr int kUnitLeft = 370;
constexpr int kUserLeft = 630;
constexpr int kFactsLeft = 24;
// Kept free at the end of a cut text, so that it doesn't touch the next column.
constexpr double kColumnGap = 6;

// Sets only what all labels share; alignment and width are set by the caller afterwards. Labels
// filled row by row start with no caption.
void setLabel(TQRLabel& label, int left, int top, const QFont& font, const QColor& color, const QString& caption = {})
{
    label.Left = left;
    label.Top = top;
    label.Font = font;
    label.Color = color;
    label.Caption = caption;
}

/** The text cut to end before `limit`, or as it is where it fits. */
QString fitted(const QString& text, const QFont& font, double limit)
{
    // The font must be the one the label prints with, or the cut falls in the wrong place. A
    // column that starts beyond a narrow band gives a negative limit, such as 600 - 630 = -30,
    // which is raised to 0.
    return fitText(text, QFontMetricsF(font), std::max(0.0, limit));
}

} // namespace

QString staleLibraryFacts(const StaleLibrary& library)
{
    const StaleLibraryTexts texts = formatStaleLibrary(library);
    QString facts = fromCore(texts.state);
    // A missing package is put into words, while a missing upgrade time is left out: "replaced"
    // with neither reads "replaced, in no known package".
    facts += texts.package.empty() ? QObject::tr(", in no known package") : QStringLiteral(", ") + fromCore(texts.package);
    if (!texts.upgradedAt.empty())
        facts += QObject::tr(", upgraded at ") + fromCore(texts.upgradedAt);
    return facts;
}

// The suspicious-modules report prints this text too, so a change here shows in both page headers.
QString staleReportTakenAt(const std::string& host, platform::TDateTime createdAt)
{
    const QString when = fromCore(platform::formatDateTime(createdAt));
    return host.empty() ? when : fromCore(host) + QStringLiteral(", ") + when;
}

TStaleLibrariesReport::TStaleLibrariesReport(StaleReport report, platform::TDateTime createdAt, QString unreadableNote)
    : FReport(std::move(report)), FCreatedAt(createdAt), FUnreadableNote(std::move(unreadableNote))
{
    // Reads FReport and FCreatedAt, so it has to run after the initialisers have filled them.
    layOutBands();
}

bool TStaleLibrariesReport::building()
{
    return gBuilding;
}

// Bands keep pointers to the label members and the callbacks capture `this`, so the object must
// stay where it was built; that is why copying is deleted. Whatever depends on the paper's width
// is left to BeforePrint.
void TStaleLibrariesReport::layOutBands()
{
    const QFont title = reportFont(QStringLiteral("Arial"), 16, true, true);
    const QFont caption = reportFont(QStringLiteral("MS Sans Serif"), 11, true, true);
    const QFont detail = reportFont(QStringLiteral("MS Sans Serif"), 11, false, false);
    const QFont heading = reportFont(QStringLiteral("MS Sans Serif"), 11, true, false);
    // The page is paper whatever the desktop's colours: dark text on white.
    const QColor ink = Qt::black;
    setLabel(lblTitle, 0, 7, title, QColor(0, 0, 128), QStringLiteral("Tessaly - Stale Libraries"));
    lblTitle.Alignment = taCenter;
    lblTitle.AlignToBand = true;
    setLabel(lblTakenAt, 0, 12, detail, ink, staleReportTakenAt(FReport.host, FCreatedAt));
    lblTakenAt.Alignment = taRightJustify;
    QRBandTitle.BandType = rbPageHeader;
    QRBandTitle.Height = 30;
    QRBandTitle.LinkBand = &QRBandColumns;
    QRBandTitle.Controls = {&lblTitle, &lblTakenAt};

    setLabel(lblColProcessId, kProcessIdLeft, 12, caption, ink, QStringLiteral("Process ID"));
    // Over its numbers, which end at the column's right edge.
    lblColProcessId.Alignment = taRightJustify;
    lblColProcessId.Width = kProcessIdWidth;
    setLabel(lblColExecutable, kExecutableLeft, 12, caption, ink, QStringLiteral("Executable"));
    setLabel(lblColUnit, kUnitLeft, 12, caption, ink, QStringLiteral("Unit"));
    setLabel(lblColUser, kUserLeft, 12, caption, ink, QStringLiteral("User"));
    QRBandColumns.BandType = rbColumnHeader;
    QRBandColumns.Height = 31;
    QRBandColumns.LinkBand = &QRBandDetail;
    QRBandColumns.Controls = {&lblColProcessId, &lblColExecutable, &lblColUnit, &lblColUser};

    // All kinds of row share this one band and their labels lie over each other at the same
    // height. They stay readable because qrptStaleNeedData gives text to the labels of one kind at
    // a time.
    setLabel(lblLibrary, 3, 3, heading, ink);
    setLabel(lblFacts, kFactsLeft, 3, detail, ink);
    setLabel(lblProcessId, kProcessIdLeft, 3, detail, ink);
    lblProcessId.Alignment = taRightJustify;
    lblProcessId.Width = kProcessIdWidth;
    setLabel(lblExecutable, kExecutableLeft, 3, detail, ink);
    setLabel(lblUnit, kUnitLeft, 3, detail, ink);
    setLabel(lblUser, kUserLeft, 3, detail, ink);
    setLabel(lblSummary, 3, 3, heading, ink);
    setLabel(lblNote, 3, 3, detail, ink);
    QRBandDetail.BandType = rbDetail;
    QRBandDetail.Height = 20;
    QRBandDetail.LinkBand = &QRBandFooter;
    QRBandDetail.Controls = {&lblLibrary, &lblFacts, &lblProcessId, &lblExecutable, &lblUnit, &lblUser, &lblSummary, &lblNote};

    setLabel(lblPage, 0, 7, heading, ink);
    lblPage.AlignToBand = true;
    lblPage.AutoSize = false;
    lblPage.Alignment = taCenter;
    lblPage.Width = 43;
    lblPage.Height = 17;
    QRBandFooter.BandType = rbPageFooter;
    QRBandFooter.Height = 30;
    QRBandFooter.Controls = {&lblPage};

    qrptStale.ReportTitle = QStringLiteral("Tessaly - Stale Libraries");
    qrptStale.Bands = {&QRBandTitle, &QRBandColumns, &QRBandDetail, &QRBandFooter};
    // Rows can't be made in the constructor: their texts are cut to the design width, and paper
    // and orientation may still change after it.
    qrptStale.BeforePrint = [this](bool&) {
        // Ends at the right edge of the paper as it is turned for this build.
        lblTakenAt.Width = static_cast<int>(qrptStale.designSize().width()) - 3;
        makeRows();
        FNextRow = 0;
    };
    qrptStale.OnNeedData = [this](bool& MoreData) { qrptStaleNeedData(MoreData); };
}

// Rows are stored in print order. One verdict line and two libraries with one process each give 11
// rows: verdict, blank, three for the first library, blank, three for the second, blank, summary.
void TStaleLibrariesReport::makeRows()
{
    // Without this, building again for another page setup would append a second copy of the
    // report.
    FRows.clear();
    const double bandWidth = qrptStale.designSize().width();
    // Verdict lines borrow the Facts kind, so they print with the font and indent of lblFacts and
    // are cut to its width.
    for (const QString& line : VerdictLines)
        FRows.push_back(Row{Row::Facts, {fitted(line, lblFacts.Font, bandWidth - lblFacts.Left)}});
    if (!VerdictLines.isEmpty())
        FRows.push_back(Row{});
    for (std::size_t i = 0; i < FReport.libraries.size(); ++i) {
        const StaleLibrary& library = FReport.libraries[i];
        if (i > 0)
            FRows.push_back(Row{});
        const QString path = fitted(fromCore(library.path), lblLibrary.Font, bandWidth - lblLibrary.Left);
        FRows.push_back(Row{Row::Library, {path}});
        FRows.push_back(Row{Row::Facts, {fitted(staleLibraryFacts(library), lblFacts.Font, bandWidth - lblFacts.Left)}});
        for (const StaleProcess& process : library.processes) {
            const StaleProcessTexts texts = formatStaleProcess(process);
            // The order of these four texts is a contract with qrptStaleNeedData, which reads them
            // by index. The user name has no column to its right and may run to the band's edge.
            FRows.push_back(Row{Row::Process,
                                {fromCore(texts.processId),
                                 fitted(fromCore(texts.processName), lblExecutable.Font, kUnitLeft - kExecutableLeft - kColumnGap),
                                 fitted(fromCore(texts.unit), lblUnit.Font, kUserLeft - kUnitLeft - kColumnGap),
                                 fitted(fromCore(texts.user), lblUser.Font, bandWidth - kUserLeft)}});
        }
    }
    // An empty report starts directly with its summary, without a blank row above it.
    if (!FRows.empty())
        FRows.push_back(Row{});
    // A failed capture also leaves the list empty, so it gets its own sentence to keep it apart
    // from a list where nothing was found.
    const QString summary = FReport.captured ? fromCore(staleSummary(FReport))
                                             : QObject::tr("The process table could not be read, so nothing is known of the processes.");
    FRows.push_back(Row{Row::Summary, {summary}});
    if (!FUnreadableNote.isEmpty())
        FRows.push_back(Row{Row::Note, {fitted(FUnreadableNote, lblNote.Font, bandWidth - lblNote.Left)}});
}

void TStaleLibrariesReport::qrptStaleNeedData(bool& MoreData)
{
    // Captions persist from one row to the next, so all are emptied first. A new detail label must
    // be added here as well as to the band's Controls, or its text repeats on later rows.
    for (TQRLabel* label : {&lblLibrary, &lblFacts, &lblProcessId, &lblExecutable, &lblUnit, &lblUser, &lblSummary, &lblNote})
        label->Caption.clear();
    if (FNextRow >= FRows.size()) {
        MoreData = false;
        return;
    }
    const Row& row = FRows[FNextRow++];
    switch (row.kind) {
    case Row::Library:
        lblLibrary.Caption = row.texts[0];
        break;
    case Row::Facts:
        lblFacts.Caption = row.texts[0];
        break;
    case Row::Process:
        lblProcessId.Caption = row.texts[0];
        lblExecutable.Caption = row.texts[1];
        lblUnit.Caption = row.texts[2];
        lblUser.Caption = row.texts[3];
        break;
    case Row::Summary:
        lblSummary.Caption = row.texts[0];
        break;
    case Row::Note:
        lblNote.Caption = row.texts[0];
        break;
    // The labels are already empty, and MoreData still becomes true, so the band is printed as a
    // gap.
    case Row::Blank:
        break;
    }
    MoreData = true;
}

// Uses the paper and orientation already set on qrptStale; neither the remembered setup nor the
// building flag is touched.
bool TStaleLibrariesReport::buildPages(const std::function<bool(int rows, int pages)>& keepGoing)
{
    return qrptStale.Prepare(keepGoing);
}

bool TStaleLibrariesReport::Preview(QWidget* parent)
{
    // Returns before the guard below exists, so a refused call can't clear the flag of the preview
    // that is running.
    if (gBuilding || TfrmReport::building())
        return false;
    gBuilding = true;
    // Resets the flag on every way out, an exception included; otherwise no further preview could
    // start.
    struct Done {
        ~Done() { gBuilding = false; }
    } done;
    // The printer object is shared by the whole program, so each report sets its own captions
    // before it previews.
    QRPrinter().PreviewCaption = QStringLiteral("Tessaly - Stale Libraries");
    QRPrinter().ProgressCaption = QStringLiteral("Building Report...");
    // Has to come before the preview call, since the rows are cut to this paper. The report's own
    // paper serves as fallback.
    const PageSetup setup = rememberedPageSetup(qrptStale.Paper);
    qrptStale.Paper = setup.paper;
    qrptStale.Orientation = setup.orientation;
    return qrptStale.Preview(parent);
}

void printStaleLibraries(QWidget* owner, const StaleReport& report, platform::TDateTime createdAt,
                         const QString& unreadableNote, const QStringList& verdictLines)
{
    TStaleLibrariesReport stale(report, createdAt, unreadableNote);
    // Must be set before Preview, because makeRows reads the lines during the build.
    stale.VerdictLines = verdictLines;
    stale.Preview(owner);
}
