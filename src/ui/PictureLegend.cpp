/*
 * Finds out whether a tooltip event falls on a row's picture by asking the style where it would
 * draw the decoration in that cell.
 */
#include "ui/PictureLegend.h"

#include <QHelpEvent>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QToolTip>
#include <QTreeView>

bool showPictureLegend(QTreeView& view, const QHelpEvent& event)
{
    const QModelIndex index = view.indexAt(event.pos());
    if (!index.isValid() || index.column() != 0)
        return false;
    const QString legend = index.data(kPictureLegendRole).toString();
    if (legend.isEmpty())
        return false;
    // The picture stands at the start of the cell, where the style puts an item's decoration.
    QStyleOptionViewItem option;
    option.initFrom(&view);
    // This must follow initFrom, which sets the rectangle to that of the whole view.
    option.rect = view.visualRect(index);
    option.decorationSize = view.iconSize();
    option.features |= QStyleOptionViewItem::HasDecoration;
    option.icon = index.data(Qt::DecorationRole).value<QIcon>();
    const QRect picture = view.style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, &view);
    // One pixel of slack on each side lets a near miss count.
    if (!picture.adjusted(-1, -1, 1, 1).contains(event.pos()))
        return false;
    // Given the picture's rectangle, Qt hides the tooltip once the mouse leaves it.
    QToolTip::showText(event.globalPos(), legend, view.viewport(), picture);
    return true;
}
