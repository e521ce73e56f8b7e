#pragma once

#include <QColor>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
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
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QSizeF designSize;           ///< the printable area in design pixels, as the paper is turned
    QString title;               ///< the report's title, for the print job and a PDF's metadata
    QString name;                ///< what it shows, the list's caption: the name a saved copy is offered under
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

/** The printable area of `paper` turned to `orientation` in design pixels, under the report's margins. */
QSizeF designSizeOf(const QPageSize& paper, QPageLayout::Orientation orientation = QPageLayout::Portrait);

/** The page layout a PDF or a printer is given for the pages: their paper, turned, with the report's margins. */
QPageLayout reportPageLayout(const ReportPages& pages);

/** A paper and which way it is turned: what the page setup chooses. */
struct PageSetup {
    QPageSize paper{QPageSize::A4};
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
};

/** The papers a page setup offers, in the order offered: A4, Letter, Legal, A3. */
const std::vector<QPageSize::PageSizeId>& reportPapers();

/** One of reportPapers() by its name ("A4", "letter": case does not matter), or nothing. */
std::optional<QPageSize::PageSizeId> reportPaperNamed(const QString& name);

/** The name of a paper as reportPaperNamed() takes it: "A4", "Letter", "Legal", "A3". */
QString reportPaperName(QPageSize::PageSizeId paper);

/**
 * `font` with shaping turned off where the script does not need it, so that no ligatures are
 * drawn: "ffi" in "_cffi_backend" stays three letters, a PDF is searched for the text as typed
 * and a copy of the text gives back what was printed.
 */
QFont withoutLigatures(QFont font);

/** A pixel-sized font for the report's texts, without ligatures. */
QFont reportFont(const QString& family, int pixels, bool bold = false, bool underline = false);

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
