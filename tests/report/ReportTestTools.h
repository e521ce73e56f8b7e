#pragma once

#include "report/ReportPages.h"
#include "report/ReportWindows.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QSettings>
#include <QStringList>

#include <cmath>
#include <functional>
#include <map>

/**
 * Whether the settings a test writes (the page setup) go to the folder CTest gives each test
 * as XDG_CONFIG_HOME, never to the user's nor to one that tests running at once share.
 */
inline bool settingsAreTheTestsOwn()
{
    const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME");
    return !folder.isEmpty() &&
           QSettings(QStringLiteral("Tessaly"), QStringLiteral("Tessaly")).fileName().startsWith(folder + QLatin1Char('/'));
}

/** Closes each preview and message box as soon as it is shown, remembering its caption and state. */
class DialogCloser : public QObject {
public:
    DialogCloser() { qApp->installEventFilter(this); }
    ~DialogCloser() override { qApp->removeEventFilter(this); }

    QStringList previews;      ///< captions of the previews shown
    QStringList previewPages;  ///< the page label of each preview when it was shown
    QList<bool> previewMaximized;
    QStringList messages;      ///< texts of the message boxes shown
    std::function<void(TQRPreview*)> onPreview; ///< runs in each preview, from its event loop, before it closes

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        if (auto* preview = qobject_cast<TQRPreview*>(watched)) {
            previews << preview->windowTitle();
            previewPages << preview->lblPage->text();
            previewMaximized << preview->isMaximized();
            QMetaObject::invokeMethod(
                preview,
                [this, preview] {
                    if (onPreview)
                        onPreview(preview);
                    preview->reject();
                },
                Qt::QueuedConnection);
        } else if (auto* box = qobject_cast<QMessageBox*>(watched)) {
            messages << box->text();
            QMetaObject::invokeMethod(box, &QDialog::reject, Qt::QueuedConnection);
        }
        return false;
    }
};

/** The texts of a page by line (rounded top; tops a pixel apart are one line), each line left to right. */
inline std::map<int, QStringList> pageLines(const ReportPage& page)
{
    std::map<int, std::vector<std::pair<double, QString>>> byTop;
    for (const auto& item : page)
        byTop[static_cast<int>(std::lround(item.rect.top()))].emplace_back(item.rect.left(), item.text);
    std::map<int, std::vector<std::pair<double, QString>>> byLine;
    int line = -1000;
    for (auto& [top, items] : byTop) {
        if (top > line + 1)
            line = top;
        byLine[line].insert(byLine[line].end(), items.begin(), items.end());
    }
    std::map<int, QStringList> lines;
    for (auto& [top, items] : byLine) {
        std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& item : items)
            lines[top] << item.second;
    }
    return lines;
}

/** The item of a page with exactly this text, or null. */
inline const ReportTextItem* findItem(const ReportPage& page, const QString& text)
{
    for (const auto& item : page)
        if (item.text == text)
            return &item;
    return nullptr;
}
