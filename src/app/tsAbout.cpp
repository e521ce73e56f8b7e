/*
 * Builds and shows the modal about box, laid out at fixed pixel positions inside one sunken panel.
 * showAbout makes the box, publishes it in frmAbout and waits in exec() until it is closed. The
 * constructor places the labels first and calls fitLabels last, because that step measures them
 * and may widen the box. showEvent then centres the box at its final size.
 */
#include "app/tsAbout.h"

#include "ui/ModalDialog.h"
#include "ui/Pictures.h"
#include "ui/Text.h"
#include "version/Version.h"

#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

// A QPointer turns null by itself when the box is deleted, so it does not dangle after showAbout
// returns.
QPointer<TfrmAbout> frmAbout;

namespace {

// The font is set before adjustSize, because bold text is wider; fitLabels later relies on the
// width measured here.
QLabel* label(QWidget* parent, int x, int y, const QString& text, bool bold, bool underline = false)
{
    auto* l = new QLabel(text, parent);
    QFont font = l->font();
    font.setBold(bold);
    font.setUnderline(underline);
    l->setFont(font);
    l->move(x, y);
    l->adjustSize();
    return l;
}

} // namespace

QString programCopyright()
{
    TVersionResource vr;
    return fromCore(vr.VersionInfo()->LegalCopyright);
}

// With CustomizeWindowHint and only the title hint the caption offers no close button, in keeping
// with keyPressEvent, which swallows Escape.
TfrmAbout::TfrmAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(tr("About Tessaly"));
    keepModalDialogShown(*this);
    setModal(true);
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    setFixedSize(297, 211);
    setSizeGripEnabled(false);

    pnlAbout = new QFrame(this);
    pnlAbout->setObjectName(QStringLiteral("pnlAbout"));
    pnlAbout->setGeometry(0, 0, 297, 211);
    pnlAbout->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlAbout->setLineWidth(2);

    Panel1 = new QFrame(pnlAbout);
    Panel1->setGeometry(16, 16, 64, 64);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(2);
    imgAbout = new QLabel(Panel1);
    // The panel's 2-pixel frame leaves 60 of its 64 pixels; the 32-pixel icon is stretched to fill
    // them.
    imgAbout->setGeometry(2, 2, 60, 60);
    imgAbout->setScaledContents(true);
    imgAbout->setPixmap(applicationIcon().pixmap(32, 32));

    Label1 = label(pnlAbout, 146, 13, tr("Tessaly"), true, true);
    Label2 = label(pnlAbout, 151, 38, tr("Version 1.0"), true);
    Label3 = label(pnlAbout, 90, 63, programCopyright(), true);
    Label4 = label(pnlAbout, 90, 88, tr("This program is freeware."), false);
    Label5 = label(pnlAbout, 30, 118, tr("Send any comments, suggestions or bug reports to:"), false);
    Label6 = label(pnlAbout, 59, 138, QStringLiteral("tessaly-developers@lists.tessaly.org"), false);

    Button1 = new QPushButton(tr("&OK"), this);
    Button1->setGeometry(113, 171, 75, 25);
    Button1->setDefault(true);
    Button1->setAutoDefault(true);
    Button1->raise();
    connect(Button1, &QPushButton::clicked, this, &TfrmAbout::Button1Click);
    Button1->setFocus();
    fitLabels();
}

void TfrmAbout::fitLabels()
{
    // The positions suit the designed font; where a wider substitute would push a line past
    // the right edge, the box widens instead, so no line is cut or laid over the picture.
    const int margin = 8;
    // A label at x 59 that is 260 wide needs 59 + 260 + 8 = 327 pixels; OK then moves to (327 -
    // 75) / 2 = 126.
    int width = 297;
    for (QLabel* l : {Label1, Label2, Label3, Label4, Label5, Label6})
        width = std::max(width, l->x() + l->width() + margin);
    if (width != 297) {
        setFixedSize(width, 211);
        pnlAbout->setGeometry(0, 0, width, 211);
        Button1->move((width - Button1->width()) / 2, Button1->y());
    }
}

void TfrmAbout::Button1Click()
{
    done(1);
}

void TfrmAbout::keyPressEvent(QKeyEvent* event)
{
    // No cancel button: Escape does not close the box; Enter and Space press OK.
    if (event->key() == Qt::Key_Escape) {
        // QDialog would reject the box on Escape, so the key must not reach it.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmAbout::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // On a 1920 by 1080 screen the centre is (959, 539), so an undecorated 297 by 211 box goes
        // to (811, 434).
        move(area.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
    }
    Button1->setFocus();
}

void showAbout(QWidget* owner)
{
    auto* box = new TfrmAbout(owner);
    box->setAttribute(Qt::WA_DeleteOnClose);
    frmAbout = box;
    // exec() deletes a WA_DeleteOnClose dialog before it returns, so `box` must not be used after
    // this line.
    box->exec();
}
