#include "lists/ColumnFitting.h"

#include <QFont>
#include <QFontMetrics>
#include <QStyle>
#include <QTreeView>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

int listCellPadding(const QTreeView& view, int column)
{
    // The item delegate leaves a focus-frame margin plus one pixel on each side of its text.
    const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
    int padding = 2 * margin + 4;
    if (column == 0)
        padding += view.iconSize().width() + 2 * margin;
    return padding;
}

int widestTextAdvance(const QFont& font, qsizetype count, const std::function<QString(qsizetype)>& textAt,
                      int atLeast, int enough)
{
    // Measuring every text is most of a fill's cost. A text of Latin letters is at most as wide
    // as its letters side by side (kerning and ligatures only narrow it), so each text gets that
    // bound from the letters' own advances, read once; the texts are then measured widest bound
    // first, until no bound is left above the widest measured. A text with any other letter may
    // be shaped wider than its letters and is always measured.
    constexpr char16_t kLatinEnd = 0x0300; // combining marks start here
    constexpr qreal kUnbounded = std::numeric_limits<qreal>::infinity();
    const QFontMetrics metrics(font);
    const QFontMetricsF letterMetrics(font);
    std::array<qreal, kLatinEnd> letters;
    letters.fill(-1);
    struct Candidate {
        qreal bound;
        qsizetype index;
        bool operator<(const Candidate& other) const { return bound < other.bound; }
    };
    std::vector<Candidate> candidates;
    candidates.reserve(static_cast<std::size_t>(std::max<qsizetype>(count, 0)));
    for (qsizetype i = 0; i < count; ++i) {
        const QString text = textAt(i);
        if (text.isEmpty())
            continue;
        qreal bound = 0;
        for (const QChar letter : text) {
            const char16_t code = letter.unicode();
            if (code >= kLatinEnd) {
                bound = kUnbounded;
                break;
            }
            if (letters[code] < 0)
                letters[code] = std::max<qreal>(0, letterMetrics.horizontalAdvance(letter));
            bound += letters[code];
        }
        candidates.push_back({bound, i});
    }
    std::make_heap(candidates.begin(), candidates.end());
    int widest = atLeast;
    while (!candidates.empty() && widest < enough) {
        const Candidate next = candidates.front();
        // A pixel and a hundredth to spare for the rounding of the measured advances.
        if (next.bound != kUnbounded && std::ceil(next.bound * 1.01) + 1 <= widest)
            break;
        widest = std::max(widest, metrics.horizontalAdvance(textAt(next.index)));
        std::pop_heap(candidates.begin(), candidates.end());
        candidates.pop_back();
    }
    return widest;
}

int fittedColumnWidth(int widest, int padding, int minimum, int cap)
{
    int width = std::max(minimum, widest + padding);
    if (cap > 0)
        width = std::min(width, std::max(minimum, cap));
    return width;
}
