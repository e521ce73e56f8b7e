#pragma once

#include <QDialog>
#include <QPointer>

class QFrame;
class QLabel;
class QPushButton;

/** The about box: name, version, copyright, freeware note and where to write. Modal, on top. */
class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget* parent = nullptr);

    QFrame* pnlAbout;
    QFrame* Panel1;
    QLabel* imgAbout;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    QPushButton* Button1;

public slots:
    void Button1Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void fitLabels();
};

/** The copyright line of the running program's own version resource; empty if it has none. */
QString programCopyright();

/** Shows the about box over `owner`, modal; it frees itself when closed. */
void showAbout(QWidget* owner);

/** The latest about box; null once it has been freed. */
extern QPointer<TfrmAbout> frmAbout;
