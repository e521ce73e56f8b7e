/*
 * Draws a window's caption and turns mouse actions on it into window actions. The bar keeps no
 * copy of the title, icon, activity or maximised state: painting and updateButtons() ask window()
 * for them each time. A TfrmMain gets its own rolled-up and maximised handling, and another window
 * falls back to plain QWidget calls. A drag passes from press to move to release through FPressed
 * and FDragging, which are not both set at once. The button pictures are pixmaps made from the
 * palette, so they have to be made again when the palette or the window's state changes.
 */
#include "app/CaptionBar.h"

#include "ui/FocusRing.h"
#include "ui/Pictures.h"
#include "app/tsmain.h"

#include <QApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QWindow>

namespace {

// The layout's margins of 2 above and below leave 16 pixels, enough for the 14-pixel buttons.
constexpr int kCaptionHeight = 20;

enum class Glyph { RollUp, RollDown, Minimize, Maximize, Restore, Close };

// A caption button's glyph, drawn in the button text colour (and in the disabled text colour for
// a disabled button) at 1x and 2x, so that an enabled button never looks greyed and the strokes
// stay sharp at a higher scale.
QIcon captionGlyph(Glyph glyph, const QPalette& palette)
{
    // Side in logical pixels. It equals the icon size that captionButton() sets, so the glyphs are
    // not rescaled.
    constexpr int kSide = 10;
    QIcon icon;
    for (const auto mode : {QIcon::Normal, QIcon::Disabled}) {
        const QColor colour = palette.color(mode == QIcon::Normal ? QPalette::Active : QPalette::Disabled,
                                            QPalette::ButtonText);
        for (const int factor : {1, 2}) {
            QPixmap pixmap(kSide * factor, kSide * factor);
            pixmap.fill(Qt::transparent);
            // Set before the painter is opened, so that the 2x pixmap of 20 x 20 pixels is drawn
            // with the same 0 to 10 coordinates as the 1x one.
            pixmap.setDevicePixelRatio(factor);
            QPainter p(&pixmap);
            const qreal pen = 1.0;
            // A stroke lies centred on its line. Moving the outline in by half a pen makes it
            // cover whole pixels: the box from 1 to 9 is drawn at 1.5 and 8.5, filling pixels 1 to
            // 2 and 8 to 9.
            const qreal half = pen / 2;
            auto box = [&](QRectF r) {
                p.fillRect(QRectF(r.left(), r.top(), r.width(), 2), colour);     // the box's title bar
                p.setPen(QPen(colour, pen, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
                p.setBrush(Qt::NoBrush);
                p.drawRect(r.adjusted(half, half, -half, -half));
            };
            switch (glyph) {
            case Glyph::Minimize:
                p.fillRect(QRectF(2, 7, 6, 2), colour);
                break;
            case Glyph::Maximize:
                box(QRectF(1, 1, 8, 8));
                break;
            case Glyph::Restore:
                box(QRectF(3, 0, 7, 6));
                // the front window hides the back one's lower left corner
                p.setCompositionMode(QPainter::CompositionMode_Source);
                // Source mode replaces pixels, so transparent erases here; under the usual
                // SourceOver it would change nothing. The mode must be put back before the front
                // box is drawn.
                p.fillRect(QRectF(0, 3, 7, 7), Qt::transparent);
                p.setCompositionMode(QPainter::CompositionMode_SourceOver);
                box(QRectF(0, 3, 7, 7));
                break;
            case Glyph::Close:
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::FlatCap));
                p.drawLine(QPointF(1.5, 1.5), QPointF(8.5, 8.5));
                p.drawLine(QPointF(8.5, 1.5), QPointF(1.5, 8.5));
                break;
            case Glyph::RollUp:
            case Glyph::RollDown: {
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                p.setBrush(colour);
                const bool up = glyph == Glyph::RollUp;
                // Both directions share one triangle turned over: up has its tip at 2.5 and its
                // base at 7.5, down the reverse.
                const QPointF tip(5, up ? 2.5 : 7.5);
                const qreal base = up ? 7.5 : 2.5;
                const QPointF triangle[] = {tip, QPointF(1, base), QPointF(9, base)};
                p.drawPolygon(triangle, 3);
                break;
            }
            }
            // Painting ends before the icon takes the pixmap, so that it takes a finished picture.
            p.end();
            icon.addPixmap(pixmap, mode);
        }
    }
    return icon;
}

// The caption colour from which the gradient runs towards the gradient colour.
QColor captionColour(bool active)
{
    return active ? QColor(0, 0, 128) : QColor(64, 64, 64);
}

} // namespace

// The stretch pushes the buttons to the right and leaves the rest of the bar to paintEvent().
// updateButtons() comes last because it sets pictures on all four buttons.
TCaptionBar::TCaptionBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("oxFrmMain"));
    setFixedHeight(kCaptionHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 2, 2);
    layout->setSpacing(0);
    layout->addStretch(1);
    btnRollUp = captionButton(tr("Roll Up"));
    layout->addWidget(btnRollUp);
    layout->addSpacing(2);
    btnMinimize = captionButton(tr("Minimize"));
    layout->addWidget(btnMinimize);
    btnMaximize = captionButton(tr("Maximize"));
    layout->addWidget(btnMaximize);
    layout->addSpacing(2);
    btnClose = captionButton(tr("Close"));
    layout->addWidget(btnClose);

    // The bar only passes this click on as a signal; whoever listens does the rolling and then has
    // updateButtons() to call for the new picture.
    connect(btnRollUp, &QToolButton::clicked, this, &TCaptionBar::rollUpClicked);
    // window() is asked at the click, not at construction, so the button acts on the window the
    // bar is in by then.
    connect(btnMinimize, &QToolButton::clicked, this, [this] { window()->showMinimized(); });
    connect(btnMaximize, &QToolButton::clicked, this, &TCaptionBar::toggleMaximized);
    connect(btnClose, &QToolButton::clicked, this, [this] { window()->close(); });
    updateButtons();
}

// Makes a button without a picture. The tool tips given for roll-up and maximise are only starting
// values, which updateButtons() replaces to suit the window's state.
QToolButton* TCaptionBar::captionButton(const QString& toolTip)
{
    auto* button = new QToolButton(this);
    button->setFixedSize(16, 14);
    button->setIconSize(QSize(10, 10));
    button->setToolTip(toolTip);
    // A screen reader names the button as its tooltip does.
    button->setAccessibleName(toolTip);
    // A button as any other: Tab reaches it and its focus ring shows.
    button->setFocusPolicy(Qt::TabFocus);
    showFocusRing(button);
    button->setAutoRaise(false);
    return button;
}

QSize TCaptionBar::sizeHint() const
{
    return QSize(200, kCaptionHeight);
}

void TCaptionBar::updateButtons()
{
    const QPalette& colours = palette();
    // Null when the bar sits in a window that is no TfrmMain. Such a window counts as not rolled
    // up, and its maximised state comes from Qt.
    const auto* frame = qobject_cast<const TfrmMain*>(window());
    const bool rolled = frame && frame->rolledUp();
    btnRollUp->setIcon(captionGlyph(rolled ? Glyph::RollDown : Glyph::RollUp, colours));
    btnRollUp->setToolTip(rolled ? tr("Roll Down") : tr("Roll Up"));
    // Read back from the tool tip just set, so the two lines must keep this order for the names to
    // agree.
    btnRollUp->setAccessibleName(btnRollUp->toolTip());
    btnMinimize->setIcon(captionGlyph(Glyph::Minimize, colours));
    const bool maximized = frame ? frame->frameMaximized() : window()->isMaximized();
    btnMaximize->setIcon(captionGlyph(maximized ? Glyph::Restore : Glyph::Maximize, colours));
    btnMaximize->setToolTip(maximized ? tr("Restore") : tr("Maximize"));
    btnMaximize->setAccessibleName(btnMaximize->toolTip());
    btnClose->setIcon(captionGlyph(Glyph::Close, colours));
}

void TCaptionBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool active = window()->isActiveWindow();
    QLinearGradient gradient(0, 0, width(), 0);
    gradient.setColorAt(0, captionColour(active));
    gradient.setColorAt(1, active ? ActiveGradient : InactiveGradient);
    p.fillRect(rect(), gradient);

    const int iconSize = 16;
    window()->windowIcon().paint(&p, QRect(2, (height() - iconSize) / 2, iconSize, iconSize));

    QFont font = p.font();
    font.setBold(true);
    p.setFont(font);
    // The title ends 4 pixels short of the first button. It starts at 16 + 6 = 22, so with the
    // button at 320 it gets 316 - 22 = 294 pixels; in a very narrow bar max() keeps the width from
    // going negative.
    const int right = btnRollUp->geometry().left() - 4;
    QRect textRect(iconSize + 6, 0, std::max(0, right - iconSize - 6), height());
    const QString text = p.fontMetrics().elidedText(window()->windowTitle(), Qt::ElideRight, textRect.width());
    if (active) {
        p.setPen(Qt::white);
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text);
    } else {
        // Grooved: a light copy one pixel below and right of a dark one.
        p.setPen(QColor(192, 192, 192));
        // The light copy goes first, so that the dark one lies on top where they overlap.
        p.drawText(textRect.translated(1, 1), Qt::AlignVCenter | Qt::AlignLeft, text);
        p.setPen(QColor(32, 32, 32));
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text);
    }
}

void TCaptionBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || window()->isMaximized()) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The move starts only once the mouse has travelled: a window system that takes over the
    // pointer at the press would swallow the second click of a double-click.
    FPressed = true;
    FPressPos = event->globalPosition().toPoint();
    // Measured from the frame's corner because move() places that corner. With the window at (450,
    // 290) and a press at (500, 300) the offset is (50, 10), and a pointer at (520, 310) later
    // puts the window at (470, 300).
    FDragOffset = FPressPos - window()->frameGeometry().topLeft();
}

void TCaptionBar::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->globalPosition().toPoint();
    if (FPressed && (event->buttons() & Qt::LeftButton) &&
        (pos - FPressPos).manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared before the system is asked, so one press asks at most once.
        FPressed = false;
        QWindow* handle = window()->windowHandle();
        // Once the window system has taken the move, FDragging stays false and the bar does not
        // move the window as well.
        if (handle && handle->startSystemMove())
            return;
        // Without a native window, or where the system refuses, this event already moves the
        // window below.
        FDragging = true;
    }
    if (FDragging)
        window()->move(pos - FDragOffset);
}

void TCaptionBar::mouseReleaseEvent(QMouseEvent*)
{
    FPressed = false;
    FDragging = false;
}

void TCaptionBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt delivers the second press as a double-click, not as a press. Clearing both flags keeps a
    // slight movement after it from dragging the window.
    FPressed = false;
    FDragging = false;
    if (event->button() == Qt::LeftButton)
        toggleMaximized();
}

void TCaptionBar::toggleMaximized()
{
    // A rolled-up frame is rolled down first, so that the toggle works on a frame at its full
    // height.
    if (auto* frame = qobject_cast<TfrmMain*>(window()); frame && frame->rolledUp())
        frame->setRolledUp(false);
    if (auto* frame = qobject_cast<TfrmMain*>(window())) {
        frame->toggleMaximized();
        return;
    }
    if (window()->isMaximized())
        window()->showNormal();
    else
        window()->showMaximized();
}

bool TCaptionBar::event(QEvent* event)
{
    // Title and icon are painted straight from the window, so a repaint is enough to show new
    // ones.
    if (event->type() == QEvent::WindowTitleChange || event->type() == QEvent::WindowIconChange)
        update();
    // The constructor makes btnClose last, so once it is set the other three exist too. A palette
    // change that arrives earlier is skipped, and the constructor's own updateButtons() call
    // covers it.
    if (event->type() == QEvent::PaletteChange && btnClose)
        updateButtons();
    return QWidget::event(event);
}
