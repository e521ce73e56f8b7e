#include "app/WindowArrangement.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStyle>

#include <algorithm>

void cascadeWindows(QMdiArea& mdi, const QList<QMdiSubWindow*>& byActivation)
{
    // The open children from top left, each one caption lower and further right than the one
    // behind it, so that every caption shows; the active one comes last, on top, and stays active.
    QList<QMdiSubWindow*> open;
    for (QMdiSubWindow* child : byActivation)
        if (child->isVisible() && !child->isMinimized())
            open.prepend(child);
    if (open.isEmpty())
        return;
    QMdiSubWindow* active = mdi.activeSubWindow();
    const QRect area = mdi.viewport()->rect();
    const int step = std::max(8, open.first()->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, open.first()) +
                                     open.first()->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr,
                                                                        open.first()));
    const int count = static_cast<int>(open.size());
    // Each window keeps at least two thirds of the area, as long as the captions still fit.
    const int width = std::max(area.width() * 2 / 3, area.width() - (count - 1) * step);
    const int height = std::max(area.height() * 2 / 3, area.height() - (count - 1) * step);
    const int stepX = count > 1 ? std::min(step, (area.width() - width) / (count - 1)) : 0;
    const int stepY = count > 1 ? std::max(0, std::min(step, (area.height() - height) / (count - 1))) : 0;
    for (int i = 0; i < count; ++i) {
        QMdiSubWindow* child = open[i];
        if (child->isMaximized())
            child->showNormal();
        child->setGeometry(i * stepX, i * stepY, width, height);
        child->raise();
    }
    if (active)
        mdi.setActiveSubWindow(active);
}

QSize tileGrid(int count)
{
    // Up to four windows stack top to bottom, each the area's full width; more make a grid
    // as near to square as the count allows, so that each window keeps room for rows.
    if (count <= 4)
        return {1, std::max(count, 1)};
    int columns = 1;
    while (columns * columns < count)
        ++columns;
    return {columns, (count + columns - 1) / columns};
}

void tileWindows(QMdiArea& mdi, const QList<QMdiSubWindow*>& byActivation)
{
    // The open children in a grid (a stack of full-width windows up to four), the active one
    // first; minimised children keep their row along the bottom, in front of the others.
    QList<QMdiSubWindow*> open;
    QList<QMdiSubWindow*> minimised;
    int iconRow = 0;
    for (QMdiSubWindow* child : byActivation) {
        if (!child->isVisible())
            continue;
        if (child->isMinimized()) {
            iconRow = std::max(iconRow, child->height());
            minimised.append(child);
        } else {
            open.append(child);
        }
    }
    if (open.isEmpty())
        return;
    const QRect area = mdi.viewport()->rect();
    const int height = std::max(0, area.height() - iconRow);
    const int count = static_cast<int>(open.size());
    const QSize grid = tileGrid(count);
    const int columns = grid.width();
    const int rows = grid.height();
    for (int i = 0; i < count; ++i) {
        QMdiSubWindow* child = open[i];
        if (child->isMaximized())
            child->showNormal();
        const int row = i / columns;
        const int column = i % columns;
        // The last row's windows share its whole width.
        const int inRow = row == rows - 1 ? count - row * columns : columns;
        const int left = area.width() * column / inRow;
        const int right = area.width() * (column + 1) / inRow;
        const int top = height * row / rows;
        const int bottom = height * (row + 1) / rows;
        child->setGeometry(left, top, right - left, std::max(child->minimumHeight(), bottom - top));
    }
    for (QMdiSubWindow* child : minimised)
        child->raise();
}

void arrangeIcons(QMdiArea& mdi)
{
    // Minimised children in a row along the bottom, left to right, wrapping upwards.
    const QRect area = mdi.viewport()->rect();
    int x = 0;
    int y = area.height();
    int rowHeight = 0;
    for (QMdiSubWindow* child : mdi.subWindowList(QMdiArea::CreationOrder)) {
        if (!child->isVisible() || !child->isMinimized())
            continue;
        const QSize size = child->size();
        if (x > 0 && x + size.width() > area.width()) {
            x = 0;
            y -= rowHeight;
            rowHeight = 0;
        }
        if (rowHeight == 0)
            rowHeight = size.height();
        child->move(x, y - rowHeight);
        x += size.width();
    }
}
