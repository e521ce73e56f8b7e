/*
 * Shows text on one line, cut with an ellipsis when the width is too small. Painting, the cut test
 * and the tooltip all start from the same measured text, so they agree at any width. The tooltip
 * is refreshed on resize and on paint, the latter covering a text changed without a resize.
 */
#include "ui/ElidedLabel.h"

#include "ui/Text.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

TElidedLabel::TElidedLabel(QWidget* parent) : QLabel(parent)
{
    setWordWrap(false);
    setTextFormat(Qt::PlainText);
    // The ignored horizontal policy lets a layout shrink the label below the text width that
    // sizeHint reports.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QString TElidedLabel::shownText() const
{
    // Line breaks in the text become spaces: the label is one line.
    QString line = text();
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Margins wider than the label would give a negative width, so it is held at 0.
    return fontMetrics().elidedText(line, Qt::ElideRight, std::max(0, contentsRect().width()));
}

bool TElidedLabel::isElided() const
{
    QString line = text();
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return shownText() != line;
}

QSize TElidedLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    return {fontMetrics().horizontalAdvance(text()) + m.left() + m.right(),
            fontMetrics().height() + m.top() + m.bottom()};
}

QSize TElidedLabel::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    return {m.left() + m.right(), fontMetrics().height() + m.top() + m.bottom()};
}

void TElidedLabel::paintEvent(QPaintEvent*)
{
    updateToolTip();
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(),
                          shownText(), foregroundRole());
}

void TElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    updateToolTip();
}

void TElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

void TElidedLabel::updateToolTip()
{
    const QString tip = isElided() ? plainToolTip(text()) : QString();
    // Setting a tooltip sends the widget an event, so an unchanged one is left alone on each
    // paint.
    if (toolTip() != tip)
        setToolTip(tip);
}
