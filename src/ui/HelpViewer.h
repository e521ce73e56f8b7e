#pragma once

#include <QPointer>
#include <QString>
#include <QTextBrowser>
#include <QWidget>

#include <vector>

class QListWidget;
class QPushButton;
class QToolButton;

/** One topic of the help file. */
struct HelpTopic {
    int context = 0;
    QString title;
    QString html;
};

/**
 * Reads the help file's text: topics written as <topic id="N" title="...">HTML</topic>,
 * in the order of the contents. Throws std::runtime_error when the text holds no topic or
 * a topic is malformed (no number, a number used twice, no end).
 */
std::vector<HelpTopic> parseHelpFile(const QString& text);

/** The help file's bare name; "Tessaly.hlp" unless the entry sets another. */
QString applicationHelpFile();
void setApplicationHelpFile(const QString& name);

/**
 * Where the help file `name` is: beside the executable, then in the installed data folder
 * (share/tessaly), then in the source tree of a development build. Empty when none holds it.
 */
QString findHelpFile(const QString& name);

/** Shows topic links ("help:N") from the topics it holds, so back and forward work as in a browser. */
class THelpBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit THelpBrowser(QWidget* parent = nullptr) : QTextBrowser(parent) {}
    void setTopics(std::vector<HelpTopic> topics) { FTopics = std::move(topics); }
    const std::vector<HelpTopic>& topics() const { return FTopics; }
    QVariant loadResource(int type, const QUrl& name) override;

private:
    std::vector<HelpTopic> FTopics;
};

/** The help window: the contents on the left, the topic on the right, back and forward. */
class THelpWindow : public QWidget {
    Q_OBJECT
public:
    THelpWindow(std::vector<HelpTopic> topics, QWidget* owner);
    /** Shows the topic of `context`; throws std::runtime_error when the file has none. */
    void showContext(int context);
    int currentContext() const;

    QListWidget* lstContents;
    THelpBrowser* txtTopic;
    QToolButton* btnBack;
    QToolButton* btnForward;
    /** Closes the window, as Esc and Ctrl+W do. */
    QPushButton* btnClose;

private:
    void sourceChanged(const QUrl& url);
};

/** The help window open now, if any. */
extern QPointer<THelpWindow> helpWindow;

/**
 * Opens the application's help file at `context` in the help window, owned by `owner`.
 * Throws std::runtime_error with a message that names the file when it is missing or unreadable.
 */
void showHelp(QWidget* owner, int context);
