#pragma once

class QWidget;

/** Draws a ring in the highlight colour inside `button` while it has the keyboard focus, over
 *  whatever the style paints: the style's own mark is too faint to find on a small button. */
void showFocusRing(QWidget* button);
