#pragma once

#include <QList>
#include <QSize>

class QMdiArea;
class QMdiSubWindow;

/**
 * The open children from top left, each one caption lower and further right than the one behind
 * it; `byActivation` lists them most recently activated first. The active one stays active.
 */
void cascadeWindows(QMdiArea& mdi, const QList<QMdiSubWindow*>& byActivation);

/**
 * The grid Tile lays `count` open windows in, as columns and rows: up to four stack top to
 * bottom, more make a grid as near to square as the count allows.
 */
QSize tileGrid(int count);

/**
 * The open children in the grid of tileGrid, the most recently activated first; minimised
 * children keep their row along the bottom, in front of the others.
 */
void tileWindows(QMdiArea& mdi, const QList<QMdiSubWindow*>& byActivation);

/** Minimised children in a row along the bottom, left to right, wrapping upwards. */
void arrangeIcons(QMdiArea& mdi);
