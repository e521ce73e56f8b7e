#pragma once

#include "report/ReportEngine.h"
#include "snapshot/ModuleData.h"
#include "snapshot/ModuleRow.h"
#include "ui/ReportSource.h"

#include <QFontMetricsF>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>


struct SnapshotDocument;

/** A snapshot document as the report's source: its rows formatted as its window would show them. */
class SnapshotDocumentSource : public ReportSource {
public:
    explicit SnapshotDocumentSource(const SnapshotDocument& document) : FDocument(document) {}
    ReportHeading heading() const override;
    bool isComparison() const override;
    int itemCount() const override;
    ModuleRowTexts rowTexts(int index) const override;
    int moduleCount() const override;
    TModuleChange change(int index) const override;

private:
    const SnapshotDocument& FDocument;
};

/** The report form: the bands of the module list report and the handlers that fill them. */
class TfrmReport : public QWidget {
    Q_OBJECT
public:
    /** Runs FormCreate over `source`; a top-level window captioned "Report". */
    explicit TfrmReport(std::unique_ptr<ReportSource> source, QWidget* parent = nullptr);
    ~TfrmReport() override;

    /** Whether a report is being built; a second one is not started meanwhile. */
    static bool building();

    /** Builds the pages into qrptDLLList.pages() with no window; false when `keepGoing` cancelled. */
    bool buildPages(const std::function<bool(int rows, int pages)>& keepGoing = {});

    TQuickReport qrptDLLList;
    TQRBand QRBand1;
    TQRLabel QRlblTitle;
    /** Under the title: the list's caption, a comparison's snapshots, the host and the note. */
    TQRLabel QRlblHeading;
    TQRBand QRBand2;
    TQRBand QRBand3;
    TQRLabel QRLabel4;
    TQRLabel QRLabel5;
    TQRLabel QRLabel6;
    TQRLabel QRLabel7;
    TQRLabel QRLabel3;
    TQRLabel QRLabel2;
    TQRLabel QRLabel8;
    TQRLabel QRLabel9;
    TQRLabel QRLabel10;
    TQRLabel QRLabel11;
    TQRBand QRBand4;
    TQRSysData QRSysData1;

public slots:
    void FormShow();
    void FormClose();
    void qrptDLLListBeforePrint(bool& PrintReport);
    void qrptDLLListNeedData(bool& MoreData);
    void qrptDLLListAfterDetail();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void FormCreate();
    void startRows();
    void layOutBands();
    /**
     * The columns for the paper as turned: the module column as wide as the longest name, at
     * most a third of the page; the path takes the rest of the width.
     */
    void placeColumns();
    QString FHeadingLine;
    void endBuild();

    std::unique_ptr<ReportSource> FSource;
    std::optional<QFontMetricsF> FPathMetrics;
    std::optional<QFontMetricsF> FDetailMetrics;
    bool FShown = false;
    bool FBuilding = false;
};

extern TfrmReport* frmReport;

/**
 * Builds and previews the module list report of `source` in a report window over `owner`.
 * Nothing happens without a source, or while another report is being built.
 */
void printReport(QWidget* owner, std::unique_ptr<ReportSource> source);

// The run state of the report; one report runs at a time.
extern std::int32_t RowsPrinted;
extern bool ReportIsComparison;
extern TModuleChange CurrentChange;
extern bool HeadingDue;
extern std::int32_t ScanIndex;

/** The widest a full path may print, in design pixels, on a band `bandWidth` wide starting at `left`: the rest of the band. */
double fullPathLimit(double bandWidth, int left);
/** The widest a module name may print in its column, from `left` to the next column at `nextColumn`. */
double moduleNameLimit(int left, int nextColumn);
