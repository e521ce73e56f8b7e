/*
 * Loads a help file, splits it into numbered topics and shows them in a window with a contents
 * list beside a text browser. A topic's number travels as a "help:" URL: choosing a list entry
 * sets that URL, the browser asks loadResource for its page, and the source change selects the
 * matching row in the list. One window is kept and reused until it is closed, so the file is read
 * again only when a new window is made. Failures are thrown as exceptions with a translated
 * message.
 */
#include "ui/HelpViewer.h"

#include "ui/Text.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QRegularExpression>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>
#include <set>
#include <stdexcept>

// The window deletes itself on closing, and QPointer then turns null, which is how showHelp knows
// to build a new one.
QPointer<THelpWindow> helpWindow;

namespace {

// A function-local static holds the name, so the getter and the setter work on one string that is
// created on first use.
QString& helpFileName()
{
    static QString name = QStringLiteral("Tessaly.hlp");
    return name;
}

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(toCore(message));
}

// Context 12 becomes "help:12", with scheme "help" and path "12". loadResource and currentContext
// read the number back from the path.
QUrl topicUrl(int context)
{
    return QUrl(QStringLiteral("help:%1").arg(context));
}

} // namespace

// Text outside the topics is skipped, and one bad topic rejects the whole file. For example,
// `<topic id="10" title="Files"> <p>Hi</p> </topic>` gives context 10, title "Files" and html
// "<p>Hi</p>".
std::vector<HelpTopic> parseHelpFile(const QString& source)
{
    // Comments may show the topic syntax itself; they are not topics.
    static const QRegularExpression comment(QStringLiteral("<!--.*?-->"), QRegularExpression::DotMatchesEverythingOption);
    QString text = source;
    text.remove(comment);

    static const QRegularExpression open(QStringLiteral(R"re(<topic\b([^>]*)>)re"));
    static const QRegularExpression idAttr(QStringLiteral(R"re(\bid\s*=\s*"(\d+)")re"));
    static const QRegularExpression titleAttr(QStringLiteral(R"re(\btitle\s*=\s*"([^"]*)")re"));
    const QString close = QStringLiteral("</topic>");

    std::vector<HelpTopic> topics;
    std::set<int> seen;
    qsizetype from = 0;
    for (;;) {
        const QRegularExpressionMatch start = open.match(text, from);
        if (!start.hasMatch())
            break;
        const QString attributes = start.captured(1);
        const QRegularExpressionMatch id = idAttr.match(attributes);
        if (!id.hasMatch())
            fail(QCoreApplication::translate("help", "A help topic has no context number."));
        HelpTopic topic;
        bool ok = false;
        topic.context = id.captured(1).toInt(&ok);
        // Only digits reach toInt, so it fails just for a number beyond the range of int. insert
        // reports false for a context already seen.
        if (!ok || !seen.insert(topic.context).second)
            fail(QCoreApplication::translate("help", "The help context %1 is given twice or is too large.").arg(id.captured(1)));
        const qsizetype end = text.indexOf(close, start.capturedEnd());
        if (end < 0)
            fail(QCoreApplication::translate("help", "The help topic %1 has no end.").arg(topic.context));
        topic.title = titleAttr.match(attributes).captured(1);
        // A missing and an empty title look the same here; both become "Topic 10" for context 10.
        if (topic.title.isEmpty())
            topic.title = QCoreApplication::translate("help", "Topic %1").arg(topic.context);
        topic.html = text.mid(start.capturedEnd(), end - start.capturedEnd()).trimmed();
        topics.push_back(std::move(topic));
        // The search resumes behind the closing tag, so a topic's own content is not scanned for
        // further topics.
        from = end + close.size();
    }
    if (topics.empty())
        fail(QCoreApplication::translate("help", "The help file holds no topics."));
    return topics;
}

QString applicationHelpFile()
{
    return helpFileName();
}

void setApplicationHelpFile(const QString& name)
{
    helpFileName() = name;
}

// The first folder that holds a regular file of this name wins, so a copy beside the program hides
// an installed one. For a program in /opt/bin the second folder is /opt/share/tessaly. The folders
// fixed at build time come last, and an empty string means not found.
QString findHelpFile(const QString& name)
{
    QStringList folders;
    const QString exeDir = QCoreApplication::applicationDirPath();
    folders << exeDir << QDir(exeDir).absoluteFilePath(QStringLiteral("../share/tessaly"));
#ifdef TESSALY_DATA_DIR
    folders << QStringLiteral(TESSALY_DATA_DIR);
#endif
#ifdef TESSALY_SOURCE_HELP_DIR
    folders << QString::fromUtf8(TESSALY_SOURCE_HELP_DIR);
#endif
    for (const QString& folder : folders) {
        const QFileInfo file(QDir(folder), name);
        if (file.isFile())
            return file.absoluteFilePath();
    }
    return QString();
}

// The browser calls this for pages and for resources that a page refers to, such as images. An
// unknown or non-numeric context gives an empty result. The title is escaped because it is plain
// text, while the topic body is inserted as HTML.
QVariant THelpBrowser::loadResource(int, const QUrl& name)
{
    if (name.scheme() == QLatin1String("help")) {
        bool ok = false;
        const int context = name.path().toInt(&ok);
        for (const HelpTopic& topic : FTopics)
            if (ok && topic.context == context)
                return QStringLiteral("<h2>%1</h2>%2").arg(topic.title.toHtmlEscaped(), topic.html);
        return QVariant();
    }
    // Nothing outside the file: the help opens no web pages or local files.
    return QVariant();
}

THelpWindow::THelpWindow(std::vector<HelpTopic> topics, QWidget* owner) : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("frmHelp"));
    // Closing must delete the window, or helpWindow would stay set and the next call would reuse
    // the old topics.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Tessaly Help"));
    if (owner)
        setWindowIcon(owner->windowIcon());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* buttons = new QHBoxLayout;
    btnBack = new QToolButton(this);
    btnBack->setText(tr("&Back"));
    btnBack->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    btnBack->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnForward = new QToolButton(this);
    btnForward->setText(tr("&Forward"));
    btnForward->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    btnForward->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    buttons->addWidget(btnBack);
    buttons->addWidget(btnForward);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    auto* splitter = new QSplitter(this);
    lstContents = new QListWidget(splitter);
    txtTopic = new THelpBrowser(splitter);
    txtTopic->setOpenLinks(true);
    txtTopic->setOpenExternalLinks(false);
    for (const HelpTopic& topic : topics) {
        auto* item = new QListWidgetItem(topic.title, lstContents);
        // The row keeps its context number, which the click handlers and sourceChanged use in
        // place of the title or the position.
        item->setData(Qt::UserRole, topic.context);
    }
    // The topics are moved away here, so the contents list has to be filled before this.
    txtTopic->setTopics(std::move(topics));
    splitter->addWidget(lstContents);
    splitter->addWidget(txtTopic);
    splitter->setStretchFactor(1, 1);
    // The contents pane is as wide as its longest title, so that no title is cut.
    const int contentsWidth = std::max(200, lstContents->sizeHintForColumn(0) + 2 * lstContents->frameWidth() + 8);
    splitter->setSizes({contentsWidth, 470});
    layout->addWidget(splitter, 1);

    // The window closes as a Linux program's do: a Close button, Esc and Ctrl+W.
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    btnClose = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), tr("&Close"), this);
    bottom->addWidget(btnClose);
    layout->addLayout(bottom);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }

    // Both buttons start disabled, as there is no history yet; the browser's signals switch them
    // from then on.
    btnBack->setEnabled(false);
    btnForward->setEnabled(false);
    connect(btnBack, &QToolButton::clicked, txtTopic, &QTextBrowser::backward);
    connect(btnForward, &QToolButton::clicked, txtTopic, &QTextBrowser::forward);
    connect(txtTopic, &QTextBrowser::backwardAvailable, btnBack, &QToolButton::setEnabled);
    connect(txtTopic, &QTextBrowser::forwardAvailable, btnForward, &QToolButton::setEnabled);
    connect(txtTopic, &QTextBrowser::sourceChanged, this, &THelpWindow::sourceChanged);
    // This signal carries no URL, so the current source is passed on instead.
    connect(txtTopic, &QTextBrowser::historyChanged, this, [this] { sourceChanged(txtTopic->source()); });
    connect(lstContents, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { showContext(item->data(Qt::UserRole).toInt()); });
    // Where one click both clicks and activates an item, showContext runs twice; the second call
    // finds the topic already shown and does nothing.
    connect(lstContents, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { showContext(item->data(Qt::UserRole).toInt()); });
    resize(std::max(720, contentsWidth + 490), 520);
    if (owner)
        move(owner->frameGeometry().center() - QPoint(width() / 2, height() / 2));
}

// An unknown context throws before the page is touched, so the present topic stays in view.
void THelpWindow::showContext(int context)
{
    bool known = false;
    for (const HelpTopic& topic : txtTopic->topics())
        known = known || topic.context == context;
    if (!known)
        fail(tr("The help file has no topic for context %1.").arg(context));
    // Setting the same topic again is skipped, which also keeps it out of the history.
    if (currentContext() != context)
        txtTopic->setSource(topicUrl(context));
}

// Gives -1 when no help page is shown, as in a new window. Parsed contexts consist of digits only,
// so no topic has that number.
int THelpWindow::currentContext() const
{
    const QUrl source = txtTopic->source();
    bool ok = false;
    const int context = source.path().toInt(&ok);
    return source.scheme() == QLatin1String("help") && ok ? context : -1;
}

void THelpWindow::sourceChanged(const QUrl&)
{
    const int context = currentContext();
    for (int row = 0; row < lstContents->count(); ++row) {
        if (lstContents->item(row)->data(Qt::UserRole).toInt() == context) {
            // The selection follows the page here, so the list's signals are held back while the
            // row changes.
            const QSignalBlocker block(lstContents);
            lstContents->setCurrentRow(row);
        }
    }
}

// Opens the help at a topic. The file is found, read and parsed before a window exists, so a
// failure there leaves nothing to undo.
void showHelp(QWidget* owner, int context)
{
    if (!helpWindow) {
        const QString name = applicationHelpFile();
        const QString path = findHelpFile(name);
        if (path.isEmpty())
            fail(QCoreApplication::translate("help", "The help file %1 was not found beside the program or in its data folder.").arg(name));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            fail(QCoreApplication::translate("help", "The help file %1 cannot be read: %2").arg(path, file.errorString()));
        std::vector<HelpTopic> topics = parseHelpFile(QString::fromUtf8(file.readAll()));
        // The unique_ptr owns the window until its topic is shown. If showContext throws, the
        // window is destroyed and helpWindow stays null.
        auto window = std::make_unique<THelpWindow>(std::move(topics), owner);
        window->showContext(context);
        helpWindow = window.release();
    } else {
        // The open window is reused with its topics and its first owner; `owner` and a help file
        // name set since then have no effect on it.
        helpWindow->showContext(context);
    }
    helpWindow->show();
    // A reused window may lie behind others, so showing it alone would not bring it forward.
    helpWindow->raise();
    helpWindow->activateWindow();
}
