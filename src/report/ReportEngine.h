#pragma once

#include "report/ReportPages.h"

#include <QColor>
#include <QFont>
#include <QPageSize>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

enum TQRBandType { rbPageHeader, rbColumnHeader, rbDetail, rbPageFooter };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

/**
 * A text of a band. Its box starts at Left, Top (design pixels from the band's top left).
 * With AutoSize it takes the width of its text, keeping its left edge, or its right edge
 * (Left + Width) when right-justified; otherwise it keeps Width and aligns its text inside.
 * AlignToBand centres the box across the band whatever Left says.
 */
class TQRLabel {
public:
    virtual ~TQRLabel() = default;
    /** The text it prints on page `pageNumber` (from 1). */
    virtual QString text(int pageNumber) const;

    QString Caption;
    int Left = 0, Top = 0;
    int Width = 0;  ///< the fixed width, or the design width an AutoSize label starts from
    int Height = 0; ///< 0: the font's line height
    bool AutoSize = true;
    TAlignment Alignment = taLeftJustify;
    bool AlignToBand = false;
    QFont Font;
    QColor Color = Qt::black;
};

/** A system-data field: here only the page number, without prefix. */
class TQRSysData : public TQRLabel {
public:
    QString text(int pageNumber) const override;
};

/** A band as wide as the page; placed only where it and the chain of its linked bands fit. */
class TQRBand {
public:
    TQRBandType BandType = rbDetail;
    int Height = 0;
    TQRBand* LinkBand = nullptr;
    std::vector<TQRLabel*> Controls; ///< not owned
};

/**
 * A data-less band report. A build (Prepare) raises BeforePrint once, then, before each detail
 * row, OnNeedData: MoreData true prints the detail band and raises AfterDetail, false ends the
 * report. Every page starts with the page header and column header bands and ends with the page
 * footer at its bottom.
 */
class TQuickReport {
public:
    QString ReportTitle;
    /** What the report shows (a list's caption): the name its saved copies are offered under. */
    QString ReportName;
    std::vector<TQRBand*> Bands; ///< not owned; the first band of each type is used
    std::function<void(bool& PrintReport)> BeforePrint;
    std::function<void(bool& MoreData)> OnNeedData;
    std::function<void()> AfterDetail;
    /** The paper the pages are laid out for, and which way it is turned. */
    QPageSize Paper = defaultPaper();
    QPageLayout::Orientation Orientation = QPageLayout::Portrait;
    /** How many detail rows are built between two calls of the progress check. */
    int rowsPerProgressCheck = 50;

    /**
     * Builds all pages. `keepGoing(rows, pages)` is asked every few rows; false cancels the build,
     * which discards the pages and returns false. BeforePrint clearing PrintReport also returns
     * false with no pages.
     */
    bool Prepare(const std::function<bool(int rows, int pages)>& keepGoing = {});

    /**
     * Builds the pages under a progress window with Cancel, then, unless cancelled, shows them in
     * the modal, maximised preview; the pages are discarded when it closes. False when cancelled.
     */
    bool Preview(QWidget* parent = nullptr);

    /**
     * Builds the pages again for `setup` under the progress window, as the preview's page setup
     * asks. Cancelled, the pages, paper and orientation stay as they were and it returns false.
     */
    bool Relayout(const PageSetup& setup, QWidget* parent = nullptr);

    /** The printable area of the paper as turned, in design pixels: the width every band spans. */
    QSizeF designSize() const { return designSizeOf(Paper, Orientation); }

    const ReportPages& pages() const { return FPages; }
    ReportPages& pages() { return FPages; }

    /** The preview window being shown, or null; for a test to drive it. */
    static QWidget* activePreview();
    /** The progress window being shown, or null. */
    static QWidget* activeProgress();

private:
    bool prepareWithProgress(QWidget* parent);

    ReportPages FPages;
};

/**
 * The text that fits `limit` design pixels in `metrics`: itself when it fits, else as many of
 * its leading characters as fit together with a trailing "...".
 */
QString fitText(const QString& text, const class QFontMetricsF& metrics, qreal limit);
