/*
 * Draws a focus ring through an event filter that takes over the button's paint event: it passes
 * the event straight to the widget, paints on top, and returns true so the widget does not paint
 * again over the ring.
 */
#include "ui/FocusRing.h"

#include <QEvent>
#include <QPainter>
#include <QPen>
#include <QWidget>

namespace {

class FocusRing : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || event->type() != QEvent::Paint || !widget->hasFocus())
            return false;
        // The button paints itself first; the ring goes on top.
        static_cast<QObject*>(widget)->event(event);
        QPainter p(widget);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(widget->palette().color(QPalette::Active, QPalette::Highlight), 2);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The inset of 1 is half the pen width, so the stroke stays inside the widget.
        p.drawRoundedRect(QRectF(widget->rect()).adjusted(1, 1, -1, -1), 2, 2);
        return true;
    }
};

} // namespace

void showFocusRing(QWidget* button)
{
    // The button owns the filter and deletes it.
    button->installEventFilter(new FocusRing(button));
}
