#pragma once

#include <QLabel>

/**
 * A label of one line: a text too long for its width is cut with "..." and shown whole as
 * its tooltip. It never asks for more than one line of height, nor for the width of its text.
 */
class TElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit TElidedLabel(QWidget* parent = nullptr);

    /** Whether the text is cut at the present width. */
    bool isElided() const;
    /** The tooltip: the whole text while it is cut, else empty. Brought up to date here too. */
    void updateToolTip();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString shownText() const;
};
