#pragma once

#include <QString>

#include <functional>
#include <limits>

class QFont;
class QTreeView;

/** The room a list cell takes around its text (and picture), in pixels. */
int listCellPadding(const QTreeView& view, int column);

/**
 * The width a list column takes at fill time: its widest text (header and `widest`, in pixels)
 * plus the cell's padding, at least `minimum`, at most `cap` (no cap when cap <= 0).
 */
int fittedColumnWidth(int widest, int padding, int minimum, int cap);

/**
 * The widest of `count` texts (`textAt(0)` .. `textAt(count - 1)`) as `font` draws them, in
 * pixels, or `atLeast` where none is wider; the search may end once the widest reaches `enough`.
 * Only the texts that may be wider than the widest found are measured.
 */
int widestTextAdvance(const QFont& font, qsizetype count, const std::function<QString(qsizetype)>& textAt,
                      int atLeast = 0, int enough = std::numeric_limits<int>::max());
