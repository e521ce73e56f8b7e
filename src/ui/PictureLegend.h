#pragma once

#include <Qt>

class QHelpEvent;
class QTreeView;

/** Where a list row keeps, in its first column, what its picture means ("stale", "added", ...). */
inline constexpr int kPictureLegendRole = Qt::UserRole + 16;

/**
 * For a tooltip event of `view`'s viewport: when the point is on the picture at the start of a
 * row's first cell and that row has a legend, shows the legend as the tooltip and returns true.
 * Elsewhere it shows nothing and returns false, so that the cell's own tooltip may follow.
 */
bool showPictureLegend(QTreeView& view, const QHelpEvent& event);
