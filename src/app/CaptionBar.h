#pragma once

#include <QColor>
#include <QPoint>
#include <QWidget>

class QToolButton;

/**
 * The caption bar that the frameless frame draws itself: a gradient (teal while the frame is
 * active, grey while inactive), the caption plain while active and grooved while inactive,
 * and roll-up, minimise, maximise and close buttons. A drag moves the window and a
 * double-click maximises or restores it, both through the window system.
 */
class TCaptionBar : public QWidget {
    Q_OBJECT
public:
    explicit TCaptionBar(QWidget* parent = nullptr);

    QColor ActiveGradient{0, 128, 128};
    QColor InactiveGradient{128, 128, 128};

    QToolButton* btnRollUp = nullptr;
    QToolButton* btnMinimize = nullptr;
    QToolButton* btnMaximize = nullptr;
    QToolButton* btnClose = nullptr;

    /** Follows the window's rolled-up and maximised states in the buttons' pictures. */
    void updateButtons();
    QSize sizeHint() const override;

signals:
    void rollUpClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    QToolButton* captionButton(const QString& toolTip);
    void toggleMaximized();

    // A press waits for the mouse to travel before the window moves; where the window system
    // cannot move it (no window manager), the bar moves it itself.
    bool FPressed = false;
    bool FDragging = false;
    QPoint FPressPos;
    QPoint FDragOffset;
};
