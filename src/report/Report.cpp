/*
 * Lays out the module list report and feeds its rows to the report engine. The constructor places
 * the labels on four linked bands, hooks the engine's callbacks to the form's handlers and takes
 * title and heading from the source; the engine then asks for one row at a time until MoreData
 * comes back false. The handlers keep their place in global variables, so only one report may
 * build at a time, which gBuilding guards. In a comparison the modules are grouped by kind of
 * change, each group under a heading row. endBuild drops the source and lets the next report
 * start.
 */
#include "report/Report.h"

#include "report/ReportWindows.h"
#include "snapshot/SnapshotFile.h"
#include "ui/Command.h"
#include "ui/Text.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPrinterInfo>

#include <algorithm>

TfrmReport* frmReport = nullptr;

// Counts the module rows already printed; heading rows and blank rows are kept out of it, so it
// can be compared with the source's item count to find the end.
std::int32_t RowsPrinted = 0;
bool ReportIsComparison = false;
TModuleChange CurrentChange = chAdded;
// Set while the next row must be a group heading. AfterDetail also reads it, to tell a blank
// separator row from one that counts.
bool HeadingDue = false;
// In a plain list the index of the row being printed; in a comparison the index where the search
// for the group's next module starts.
std::int32_t ScanIndex = 0;

namespace {

bool gBuilding = false;

// The least room between a module name and the usage after it.
constexpr double kColumnGap = 4;
// The columns' places as designed, for a module column 90 wide; a wider one moves the rest right.
constexpr int kModuleLeft = 3;
constexpr int kDesignModuleWidth = 90;
// The size value starts left of its caption because it is right-justified in a field 48 wide,
// which runs from 168 to 216.
constexpr int kUsageLeft = 93, kSizeCaptionLeft = 193, kSizeLeft = 168, kDateLeft = 228, kPathLeft = 338;

void setLabel(TQRLabel& label, int left, int top, TAlignment alignment, const QFont& font, const QColor& color,
              const QString& caption = {})
{
    label.Left = left;
    label.Top = top;
    label.Alignment = alignment;
    label.Font = font;
    label.Color = color;
    label.Caption = caption;
}

QString headingOf(TModuleChange change)
{
    switch (change) {
    case chAdded:
        return QStringLiteral("ADDED...");
    case chDeleted:
        return QStringLiteral("DELETED...");
    case chIncrease:
        return QStringLiteral("INCREASE...");
    case chDecrease:
        return QStringLiteral("DECREASE...");
    }
    return {};
}

QString text(const std::string& bytes)
{
    return fromCore(bytes);
}

// The paper of the printer the report will go to, or the locale's when there is none.
QPageSize reportPaper()
{
    const QPrinterInfo printer = QPrinterInfo::defaultPrinter();
    if (!printer.isNull()) {
        const QPageSize paper = printer.defaultPageSize();
        if (paper.isValid())
            return paper;
    }
    return defaultPaper();
}

} // namespace

double fullPathLimit(double bandWidth, int left)
{
    // Zero when the column starts beyond the band's right edge; fitText then leaves only the dots
    // of a path.
    return std::max(0.0, bandWidth - left);
}

double moduleNameLimit(int left, int nextColumn)
{
    // With the designed places this is 93 - 3 - 4 = 86. placeColumns adds the same gap to the
    // widest name, so the two must change together.
    return nextColumn - left - kColumnGap;
}

ReportHeading SnapshotDocumentSource::heading() const
{
    // The source refers to the document and holds no copy, so the document must outlive the
    // source.
    ReportHeading heading;
    heading.caption = listCaption(FDocument.comparison, FDocument.modules->Count(), FDocument.createdAt);
    heading.host = FDocument.host;
    heading.note = unreadableProcessesNoteOfDocument(FDocument.unreadableProcesses);
    heading.newer = FDocument.newer;
    heading.older = FDocument.older;
    return heading;
}

bool SnapshotDocumentSource::isComparison() const
{
    return FDocument.comparison;
}

int SnapshotDocumentSource::itemCount() const
{
    return FDocument.modules->Count();
}

ModuleRowTexts SnapshotDocumentSource::rowTexts(int index) const
{
    // Formatted anew on each call, and a build asks twice for a printed row: once to measure the
    // module column and once to print it. The index must be within the list.
    const TModuleData& module = *FDocument.modules->Objects(index);
    return formatModuleRow(FDocument.modules->Strings(index), module, FDocument.fileDate(module.ModulePath));
}

int SnapshotDocumentSource::moduleCount() const
{
    // The same number as itemCount here. The report ends by itemCount and bounds its search for a
    // kind of change by moduleCount.
    return FDocument.modules->Count();
}

TModuleChange SnapshotDocumentSource::change(int index) const
{
    return FDocument.modules->Objects(index)->Change;
}

// `source` must not be null: FormCreate reads from it at once.
TfrmReport::TfrmReport(std::unique_ptr<ReportSource> source, QWidget* parent)
    : QWidget(parent, Qt::Window), FSource(std::move(source))
{
    setWindowTitle(tr("Report"));
    resize(784, 353);
    setFont(reportFont(QStringLiteral("Arial"), 11, false, false));
    setAutoFillBackground(true);
    // The bands come first: setLabel empties the caption of a label given none, so a later call
    // would wipe the title that FormCreate sets.
    layOutBands();
    FormCreate();
}

TfrmReport::~TfrmReport()
{
    endBuild();
    // A later report may have put its own form here; that pointer must stay.
    if (frmReport == this)
        frmReport = nullptr;
}

bool TfrmReport::building()
{
    return gBuilding;
}

void TfrmReport::layOutBands()
{
    const QFont title = reportFont(QStringLiteral("Arial"), 16, true, true);
    const QFont caption = reportFont(QStringLiteral("MS Sans Serif"), 11, true, true);
    const QFont detail = reportFont(QStringLiteral("MS Sans Serif"), 11, false, false);
    const QFont pageNumber = reportFont(QStringLiteral("MS Sans Serif"), 11, true, false);
    // The page is white paper whatever the desktop's colours: its text is always dark.
    const QColor ink = Qt::black;

    setLabel(QRlblTitle, 510, 7, taCenter, title, QColor(0, 0, 128));
    QRlblTitle.AlignToBand = true;
    setLabel(QRlblHeading, 0, 32, taCenter, detail, ink);
    QRlblHeading.AlignToBand = true;
    QRBand1.BandType = rbPageHeader;
    QRBand1.Height = 50;
    QRBand1.LinkBand = &QRBand3;
    QRBand1.Controls = {&QRlblTitle, &QRlblHeading};

    setLabel(QRLabel3, 3, 12, taLeftJustify, caption, Qt::black, QStringLiteral("Module"));
    setLabel(QRLabel4, 93, 13, taLeftJustify, caption, Qt::black, QStringLiteral("Usage"));
    setLabel(QRLabel5, 193, 13, taLeftJustify, caption, Qt::black, QStringLiteral("Size"));
    setLabel(QRLabel6, 228, 13, taLeftJustify, caption, Qt::black, QStringLiteral("File Date"));
    setLabel(QRLabel7, 338, 13, taLeftJustify, caption, Qt::black, QStringLiteral("Full Path"));
    QRBand3.BandType = rbColumnHeader;
    QRBand3.Height = 31;
    QRBand3.LinkBand = &QRBand2;
    QRBand3.Controls = {&QRLabel4, &QRLabel5, &QRLabel6, &QRLabel7, &QRLabel3};

    setLabel(QRLabel2, 3, 3, taLeftJustify, detail, ink);
    setLabel(QRLabel8, 93, 3, taCenter, detail, ink);
    setLabel(QRLabel9, 168, 3, taRightJustify, detail, ink);
    QRLabel9.AutoSize = false;
    QRLabel9.Width = 48;
    setLabel(QRLabel10, 228, 3, taLeftJustify, detail, ink);
    setLabel(QRLabel11, 338, 3, taLeftJustify, detail, ink);
    QRBand2.BandType = rbDetail;
    QRBand2.Height = 20;
    // The link to the footer reserves its room: a row goes on a started page only where 20 + 30
    // units are still free. Without it, rows would run into the footer, which has a fixed place at
    // the bottom.
    QRBand2.LinkBand = &QRBand4;
    QRBand2.Controls = {&QRLabel2, &QRLabel8, &QRLabel9, &QRLabel10, &QRLabel11};

    setLabel(QRSysData1, 455, 7, taCenter, pageNumber, Qt::black);
    QRSysData1.AlignToBand = true;
    QRSysData1.AutoSize = false;
    QRSysData1.Width = 43;
    QRSysData1.Height = 17;
    QRBand4.BandType = rbPageFooter;
    QRBand4.Height = 30;
    QRBand4.Controls = {&QRSysData1};

    // The order in this list has no effect on the page, since the builder picks bands by their
    // type.
    qrptDLLList.Bands = {&QRBand1, &QRBand2, &QRBand3, &QRBand4};
    qrptDLLList.ReportTitle = QStringLiteral("Tessaly - DLL Usage List");
    qrptDLLList.BeforePrint = [this](bool& PrintReport) { qrptDLLListBeforePrint(PrintReport); };
    qrptDLLList.OnNeedData = [this](bool& MoreData) { qrptDLLListNeedData(MoreData); };
    qrptDLLList.AfterDetail = [this] { qrptDLLListAfterDetail(); };
    // Made after the labels have their fonts, because metrics keep the font they were built from.
    // The detail metrics also serve the heading line, which uses the same font.
    FPathMetrics.emplace(QRLabel11.Font);
    FDetailMetrics.emplace(QRLabel2.Font);
}

void TfrmReport::FormCreate()
{
    QRPrinter().PreviewCaption = tr("Tessaly List...");
    QRPrinter().ProgressCaption = tr("Building Report...");
    // The source must stay as it is until the pages are built, and only one report builds at a time.
    FBuilding = true;
    // Building thus counts from the form's construction, not from the first page, and lasts until
    // endBuild.
    gBuilding = true;
    const PageSetup setup = rememberedPageSetup(reportPaper());
    qrptDLLList.Paper = setup.paper;
    qrptDLLList.Orientation = setup.orientation;

    ReportIsComparison = FSource->isComparison();
    QRlblTitle.Caption = ReportIsComparison ? QStringLiteral("Tessaly - DLL Comparison Results.")
                                            : QStringLiteral("Tessaly - DLL Usage List");
    const ReportHeading heading = FSource->heading();
    // The whole line is kept, because placeColumns cuts it afresh for each paper width; cutting an
    // already cut caption would lose text on wider paper.
    FHeadingLine = text(reportHeadingLine(heading));
    qrptDLLList.ReportName = text(heading.caption);
    startRows();
}

void TfrmReport::startRows()
{
    if (!ReportIsComparison) {
        // ScanIndex needs no reset here: in a plain list each row sets it from RowsPrinted.
        HeadingDue = false;
    } else {
        CurrentChange = chAdded;
        HeadingDue = true;
        ScanIndex = 0;
    }
}

void TfrmReport::endBuild()
{
    // Only the form that raised the flag lowers it, and only once. A closed form is deleted later,
    // when another report may already be building, and its destructor must not clear that report's
    // flag.
    if (FBuilding) {
        FBuilding = false;
        gBuilding = false;
    }
    FSource.reset();
}

bool TfrmReport::buildPages(const std::function<bool(int rows, int pages)>& keepGoing)
{
    if (!FSource)
        return false;
    // The source and the building flag stay as they are afterwards, so the pages can be built
    // again until endBuild runs.
    return qrptDLLList.Prepare(keepGoing);
}

void TfrmReport::FormShow()
{
    {
        // An error while building or previewing still releases the source window and lets the
        // next report start; the error itself goes on to the default handling.
        struct EndBuild {
            TfrmReport* form;
            ~EndBuild() { form->endBuild(); }
        } guard{this};
        if (FSource)
            qrptDLLList.Preview(this);
    }
    // The guard's block has ended, so the source is already released. The form closes whether the
    // preview was shown or the build was cancelled.
    close();
}

void TfrmReport::FormClose()
{
    // Deferred because this runs inside the form's own closeEvent, where deleting at once would
    // destroy the object still in use.
    deleteLater();
}

void TfrmReport::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window can get more than one show event, for instance when it is hidden and shown again;
    // the report runs for the first only.
    if (!FShown) {
        FShown = true;
        // After the window is on the screen, and outside the command that showed it; a report
        // that fails is shown in the one error box over its owner, and the form closes.
        postCommand(this, parentWidget(), [this] {
            try {
                FormShow();
            } catch (...) {
                close();
                throw;
            }
        });
    }
}

void TfrmReport::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    FormClose();
}

void TfrmReport::placeColumns()
{
    const double band = qrptDLLList.designSize().width();
    QRlblHeading.Caption = fitText(FHeadingLine, *FDetailMetrics, band);
    // The width starts from the column's own caption, measured in its bold font. Group headings
    // print in the same label as the names, so a comparison measures them too.
    double widest = QFontMetricsF(QRLabel3.Font).horizontalAdvance(QRLabel3.Caption);
    if (ReportIsComparison)
        for (const TModuleChange change : {chAdded, chDeleted, chIncrease, chDecrease})
            widest = std::max(widest, FDetailMetrics->horizontalAdvance(headingOf(change)));
    const int rows = FSource ? FSource->itemCount() : 0;
    for (int i = 0; i < rows; ++i)
        widest = std::max(widest, FDetailMetrics->horizontalAdvance(text(FSource->rowTexts(i).module)));
    const double most = band / 3;
    // On a band 700 wide, a widest name of 150.6 gives 155.6, cut to 155, so the columns shift by
    // 65 and the name limit is 151; the extra 1 makes up for the cut fraction. A name of 400 is
    // held to 233, a third of the band. The inner max keeps the upper bound from falling below 90
    // on a narrow band, as std::clamp requires.
    const int width = static_cast<int>(std::clamp(widest + kColumnGap + 1, double(kDesignModuleWidth), std::max(most, double(kDesignModuleWidth))));
    const int shift = width - kDesignModuleWidth;
    // Each place is worked out from the designed one, not from the present one, so repeated
    // layouts do not add up their shifts.
    QRLabel3.Left = kModuleLeft;
    QRLabel2.Left = kModuleLeft;
    QRLabel4.Left = kUsageLeft + shift;
    QRLabel8.Left = kUsageLeft + shift;
    QRLabel5.Left = kSizeCaptionLeft + shift;
    QRLabel9.Left = kSizeLeft + shift;
    QRLabel6.Left = kDateLeft + shift;
    QRLabel10.Left = kDateLeft + shift;
    QRLabel7.Left = kPathLeft + shift;
    QRLabel11.Left = kPathLeft + shift;
}

void TfrmReport::qrptDLLListBeforePrint(bool&)
{
    // The engine's flag is left alone, so an empty list still builds one page with its headers and
    // footer.
    RowsPrinted = 0;
    // The paper may have turned since the last build: the columns follow its width.
    placeColumns();
    // A build for another page setup starts the rows again from the first group.
    startRows();
}

void TfrmReport::qrptDLLListNeedData(bool& MoreData)
{
    // Each call makes one printed row: a heading, a blank line or a module. With module A in one
    // group and B in the next, a comparison prints heading, A, blank, heading, B. This test then
    // ends the report, so groups after the last module get no heading.
    if (!FSource || FSource->itemCount() <= RowsPrinted) {
        MoreData = false;
        return;
    }
    if (!ReportIsComparison) {
        ScanIndex = RowsPrinted;
    } else {
        QRLabel2.Caption.clear();
        QRLabel8.Caption.clear();
        QRLabel9.Caption.clear();
        QRLabel10.Caption.clear();
        QRLabel11.Caption.clear();
        if (HeadingDue) {
            QRLabel2.Caption = headingOf(CurrentChange);
            HeadingDue = false;
            MoreData = true;
            // A heading is no module: this cancels the increment that AfterDetail makes once
            // HeadingDue is false. Before the first module the count goes from 0 to -1 and back to
            // 0.
            --RowsPrinted;
            return;
        }
        const int count = FSource->moduleCount();
        int found = -1;
        for (int i = std::max(0, ScanIndex); i < count; ++i) {
            if (FSource->change(i) == CurrentChange) {
                found = i;
                break;
            }
        }
        if (found < 0) {
            // No group follows this one, so the report ends here even if some module matched none
            // of the groups and the count fell short.
            if (CurrentChange == chDecrease) {
                MoreData = false;
                return;
            }
            // The modules of a group may lie anywhere in the list, so each group searches from the
            // start. The captions are empty by now, which makes this row the blank line between
            // groups.
            ScanIndex = 0;
            // Stepping by one relies on the enum's values being consecutive, with chDecrease last.
            CurrentChange = static_cast<TModuleChange>(CurrentChange + 1);
            HeadingDue = true;
            MoreData = true;
            return;
        }
        ScanIndex = found;
    }

    const ModuleRowTexts row = FSource->rowTexts(ScanIndex);
    // Linux names are often wider than the Module column; cut, they leave the Usage column readable
    // and the full path still names the file.
    QRLabel2.Caption = fitText(text(row.module), *FDetailMetrics, moduleNameLimit(QRLabel2.Left, QRLabel8.Left));
    QRLabel8.Caption = text(row.usage);
    QRLabel9.Caption = text(row.size);
    QRLabel10.Caption = text(row.fileDate);
    // A path too wide for the paper would run off its edge: it is cut to end within it.
    QRLabel11.Caption =
        fitText(text(row.fullPath), *FPathMetrics, fullPathLimit(qrptDLLList.designSize().width(), QRLabel11.Left));
    MoreData = true;
    // Moves past the module just taken; otherwise the next search would find it again.
    if (ReportIsComparison)
        ++ScanIndex;
}

void TfrmReport::qrptDLLListAfterDetail()
{
    // HeadingDue is still set only after the blank row that closes a group, and that row must not
    // count as a module.
    if (!HeadingDue)
        ++RowsPrinted;
}

void TfrmReport::paintEvent(QPaintEvent*)
{
    // The form shows its bands as designed, the page header with its centimetre ruler.
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    const TQRBand* order[] = {&QRBand1, &QRBand3, &QRBand2, &QRBand4};
    const int left = 8, width = std::max(0, this->width() - 16);
    int y = 8;
    for (const TQRBand* band : order) {
        const QRect area(left, y, width, band->Height);
        painter.fillRect(area, Qt::white);
        painter.setPen(QColor(192, 192, 192));
        painter.drawRect(area.adjusted(0, 0, -1, -1));
        if (band == &QRBand1) {
            const double perCm = kDesignDpi / 2.54;
            // Each tick is computed from its centimetre number, so rounding to whole pixels does
            // not add up along the ruler. Half centimetres get the shorter tick.
            for (int cm = 0; left + cm * perCm < area.right(); ++cm) {
                const int x = left + static_cast<int>(cm * perCm);
                painter.drawLine(x, area.top(), x, area.top() + 4);
                painter.drawLine(x + static_cast<int>(perCm / 2), area.top(), x + static_cast<int>(perCm / 2), area.top() + 2);
            }
        }
        for (const TQRLabel* label : band->Controls) {
            const QString caption = label == &QRSysData1 ? tr("Page number") : label->text(1);
            if (caption.isEmpty())
                continue;
            painter.setFont(label->Font);
            painter.setPen(label->Color);
            const double w = QFontMetricsF(label->Font).horizontalAdvance(caption);
            const double x = label->AlignToBand ? left + (width - w) / 2 : left + label->Left;
            // drawText takes the baseline, so the font's ascent is added to the label's top.
            painter.drawText(QPointF(x, y + label->Top + QFontMetricsF(label->Font).ascent()), caption);
        }
        y += band->Height + 4;
    }
}

void printReport(QWidget* owner, std::unique_ptr<ReportSource> source)
{
    if (TfrmReport::building() || !source)
        return;
    // No one needs to delete the form: closing it leads to deleteLater, and the destructor clears
    // this pointer.
    frmReport = new TfrmReport(std::move(source), owner);
    frmReport->show();
}
