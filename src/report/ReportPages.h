#pragma once

#include <QColor>
#include <QFont>
#include <QPageSize>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <stdexcept>
#include <vector>

class QPainter;

/** One text of a built page. Positions are 96-dpi design pixels from the printable area's top left. */
struct ReportTextItem {
    QString text;
    QRectF rect;                 ///< the label's box; the text is aligned inside it
    int alignment = 0;           ///< Qt::Alignment flags (horizontal), always with Qt::AlignTop
    QFont font;                  ///< a pixel-sized font: its pixels are design pixels
    QColor color = Qt::black;
};

using ReportPage = std::vector<ReportTextItem>;

/** A built report: the printable area of its paper and the texts of each page. */
struct ReportPages {
    QPageSize pageSize{QPageSize::A4};
    QSizeF designSize;           ///< the printable area in design pixels
    QString title;               ///< the report's title, for the print job and a PDF's metadata
    std::vector<ReportPage> pages;

    bool empty() const { return pages.empty(); }
    void clear() { pages.clear(); }
};

/** A report file that cannot be read or written: what() is "FILE: fault". */
class ReportFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/** The design's unit: a pixel of a 96 dots-per-inch screen. */
inline constexpr double kDesignDpi = 96.0;

/**
 * The paper's margins in millimetres: the report's own left margin is 0, so its left edge is
 * where a typical printer's unprintable border ends; top and bottom leave room for the rollers.
 */
inline constexpr double kMarginLeftMM = 6.35, kMarginRightMM = 6.35, kMarginTopMM = 12.7, kMarginBottomMM = 12.7;

/** The printable area of `paper` in design pixels, under the report's margins. */
QSizeF designSizeOf(const QPageSize& paper);

/** The paper of this user's locale when no printer tells: Letter for US measures, else A4. */
QPageSize defaultPaper();

/** Paints one page into `target` (device pixels), scaling design pixels to it. */
void paintReportPage(QPainter& painter, const ReportPage& page, const QSizeF& designSize, const QRectF& target);

/** Writes the pages in Tessaly's report format (.tqr, versioned JSON); throws ReportFileError. */
void saveReportFile(const ReportPages& pages, const QString& path);

/** Reads a .tqr file; a damaged or foreign file throws ReportFileError and yields nothing. */
ReportPages loadReportFile(const QString& path);

/**
 * The pages as a PDF, rendered in memory and then written whole: a regular file or a new path
 * through a temporary file renamed over it, anything else (a pipe, `/dev/stdout`) in place;
 * throws ReportFileError.
 */
void writeReportPdf(const ReportPages& pages, const QString& path);
