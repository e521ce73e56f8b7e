#pragma once

class QDialog;

/**
 * Keeps a modal dialog from being minimised: it asks its window manager for no minimise or
 * maximise button, and a window manager that minimises it all the same (openbox offers
 * Iconify for every window) has it shown again at once, so that the program, which waits for
 * the dialog, is never left with nothing to click.
 */
void keepModalDialogShown(QDialog& dialog);
