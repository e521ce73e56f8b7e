/*
 * Turns bands of labels into pages of placed texts and previews them. Prepare calls BeforePrint
 * once, then repeats OnNeedData, the detail band and AfterDetail until there is no more data,
 * while PageBuilder tracks the height used and breaks the pages. Preview and Relayout both build
 * through prepareWithProgress, whose window can cancel the build. The callbacks change the labels
 * between rows, so each text is copied to its page as soon as its band is placed.
 */
#include "report/ReportEngine.h"

#include "report/ReportWindows.h"
#include "ui/Text.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPointer>
#include <QScreen>

#include <optional>
#include <unordered_map>

namespace {

// The windows are locals of the functions that show them; a QPointer becomes null by itself when
// its window is destroyed.
QPointer<QWidget> gActivePreview;
QPointer<QWidget> gActiveProgress;

/** Lays bands out on pages; one per build. */
class PageBuilder {
public:
    PageBuilder(ReportPages& pages, const std::vector<TQRBand*>& bands) : FPages(pages)
    {
        for (auto* band : bands) {
            if (band == nullptr)
                continue;
            // The first band of a type wins; later ones of the same type are not printed.
            auto& slot = FBands[band->BandType];
            if (slot == nullptr)
                slot = band;
        }
    }

    TQRBand* band(TQRBandType type) const { return FBands[type]; }
    int pageCount() const { return static_cast<int>(FPages.pages.size()); }

    void startPage()
    {
        FPages.pages.emplace_back();
        FY = 0;
        place(band(rbPageHeader));
        place(band(rbColumnHeader));
        // Marks where the rows begin, so that placeFitting can tell a page without rows from a
        // started one.
        FBodyTop = FY;
    }

    void endPage()
    {
        if (auto* footer = band(rbPageFooter)) {
            FY = FPages.designSize.height() - footer->Height;
            place(footer);
        }
    }

    /** Places the band, first starting a new page when it and its linked bands do not fit. */
    void placeFitting(TQRBand* band)
    {
        // On a page 1000 high, a row of 20 linked to a footer of 30 can start at 950 at the
        // latest. The second test keeps a row too tall for any page from leaving a page without
        // rows before it.
        if (FY + chainHeight(band) > FPages.designSize.height() && FY > FBodyTop) {
            endPage();
            startPage();
        }
        place(band);
    }

private:
    static double chainHeight(const TQRBand* band)
    {
        double height = 0;
        // A chain longer than the band kinds would be a cycle; stop there.
        for (int links = 0; band != nullptr && links < 8; band = band->LinkBand, ++links)
            height += band->Height;
        return height;
    }

    const QFontMetricsF& metrics(const TQRLabel* label)
    {
        // Cached by label for the whole build, so a label's font must not change once its text has
        // been placed.
        auto it = FMetrics.find(label);
        if (it == FMetrics.end())
            it = FMetrics.emplace(label, QFontMetricsF(label->Font)).first;
        return it->second;
    }

    void place(const TQRBand* band)
    {
        if (band == nullptr)
            return;
        const double bandWidth = FPages.designSize.width();
        auto& page = FPages.pages.back();
        for (const auto* label : band->Controls) {
            const QString text = label->text(pageCount());
            if (text.isEmpty())
                continue;
            const QFontMetricsF& fm = metrics(label);
            const double width = label->AutoSize ? fm.horizontalAdvance(text) : label->Width;
            const double height = label->Height > 0 ? label->Height : fm.height();
            // A right-justified label that sizes itself keeps its right edge: Left 168, Width 48
            // and a text 30 wide give 168 + 48 - 30 = 186.
            double left = label->Left;
            if (label->AlignToBand)
                left = (bandWidth - width) / 2;
            else if (label->AutoSize && label->Alignment == taRightJustify)
                left = label->Left + label->Width - width;
            int alignment = Qt::AlignLeft;
            if (label->Alignment == taRightJustify)
                alignment = Qt::AlignRight;
            else if (label->Alignment == taCenter)
                alignment = Qt::AlignHCenter;
            page.push_back({text, QRectF(left, FY + label->Top, width, height), alignment, label->Font, label->Color});
        }
        // The full height is used even when all the labels were empty, which is how a blank row
        // takes up its line.
        FY += band->Height;
    }

    ReportPages& FPages;
    TQRBand* FBands[rbPageFooter + 1] = {};
    std::unordered_map<const TQRLabel*, QFontMetricsF> FMetrics;
    double FY = 0;
    double FBodyTop = 0;
};

} // namespace

QString TQRLabel::text(int) const
{
    return Caption;
}

QString TQRSysData::text(int pageNumber) const
{
    return QString::number(pageNumber);
}

bool TQuickReport::Prepare(const std::function<bool(int rows, int pages)>& keepGoing)
{
    FPages = ReportPages{};
    FPages.pageSize = Paper;
    FPages.orientation = Orientation;
    FPages.designSize = designSize();
    FPages.title = ReportTitle;
    FPages.name = ReportName;

    bool printReport = true;
    if (BeforePrint)
        BeforePrint(printReport);
    if (!printReport)
        return false;

    // Created after BeforePrint, since that callback may still move labels and change captions
    // that the first page's headers use.
    PageBuilder builder(FPages, Bands);
    builder.startPage();
    int rows = 0;
    for (;;) {
        bool moreData = false;
        if (OnNeedData)
            OnNeedData(moreData);
        if (!moreData)
            break;
        if (auto* detail = builder.band(rbDetail))
            builder.placeFitting(detail);
        if (AfterDetail)
            AfterDetail();
        ++rows;
        // `rows` counts every detail row, headings and blanks included. A check interval of zero
        // or less turns the progress calls off, and with them the way to cancel.
        if (keepGoing && rowsPerProgressCheck > 0 && rows % rowsPerProgressCheck == 0
            && !keepGoing(rows, builder.pageCount())) {
            FPages.clear();
            return false;
        }
    }
    builder.endPage();
    return true;
}

bool TQuickReport::prepareWithProgress(QWidget* parent)
{
    TQRProgressForm progress(ReportTitle, parent);
    gActiveProgress = &progress;
    progress.show();
    QApplication::processEvents();
    bool built = Prepare([&progress](int rows, int pages) {
        progress.setProgress(rows, pages);
        // The build runs on the window's own thread, so a press of Cancel arrives only when events
        // are processed here.
        QApplication::processEvents();
        return !progress.cancelled();
    });
    // A Cancel pressed after the last check still cancels: the user saw no pages yet.
    QApplication::processEvents();
    if (progress.cancelled()) {
        built = false;
        FPages.clear();
    }
    return built;
}

bool TQuickReport::Preview(QWidget* parent)
{
    if (!prepareWithProgress(parent))
        return false;
    {
        TQRPreview preview(FPages, parent);
        preview.setRelayout([this, &preview](const PageSetup& setup) { return Relayout(setup, &preview); });
        gActivePreview = &preview;
        // Where no window manager maximises windows, the preview still fills the screen.
        if (const QScreen* screen = preview.screen())
            preview.setGeometry(screen->availableGeometry());
        preview.showMaximized();
        preview.exec();
    }
    // The preview was destroyed at the end of the block above, so the pages are cleared only after
    // it is gone.
    FPages.clear();
    return true;
}

bool TQuickReport::Relayout(const PageSetup& setup, QWidget* parent)
{
    // Copied before the build, because Prepare empties FPages at its start. A cancelled or failed
    // build then gets pages, paper and orientation back together.
    ReportPages before = FPages;
    const QPageSize paper = Paper;
    const QPageLayout::Orientation orientation = Orientation;
    const auto restore = [&] {
        FPages = std::move(before);
        Paper = paper;
        Orientation = orientation;
    };
    Paper = setup.paper;
    Orientation = setup.orientation;
    try {
        if (prepareWithProgress(parent))
            return true;
    } catch (...) {
        // The pages shown stay whole: a half-built report never replaces them.
        restore();
        throw;
    }
    restore();
    return false;
}

QWidget* TQuickReport::activePreview()
{
    return gActivePreview.data();
}

QWidget* TQuickReport::activeProgress()
{
    return gActiveProgress.data();
}

QString fitText(const QString& text, const QFontMetricsF& metrics, qreal limit)
{
    // Only what the room can show is measured.
    const QString shown = measurablePart(text, limit);
    if (shown.size() == text.size() && metrics.horizontalAdvance(text) <= limit)
        return text;
    const QString ellipsis = QStringLiteral("...");
    // The widths of prefixes grow with their length, so the longest fitting one is found by halving.
    qsizetype low = 0, high = shown.size() - 1;
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (metrics.horizontalAdvance(shown.left(middle) + ellipsis) <= limit)
            low = middle;
        else
            high = middle - 1;
    }
    // Do not split a surrogate pair.
    if (low > 0 && text.at(low - 1).isHighSurrogate())
        --low;
    return text.left(low) + ellipsis;
}
