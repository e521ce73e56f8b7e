/*
 * Turns a restart verdict into what a window shows: the panel, the lines of a report, the place of
 * one process and the help topic of a reboot reason. Core strings pass through fromCore on their
 * way to Qt, and those bound for the rich-text label are escaped as well. The panel makes its
 * widgets once, in the constructor; setVerdict then refills every part, so it can be called again
 * for each new verdict. Report and panel draw on the same headlines and summary, but the panel
 * leaves out the headlines it shows in places of their own.
 */
#include "lists/tsVerdict.h"

#include "ui/Command.h"
#include "ui/HelpViewer.h"
#include "ui/ListFrame.h"
#include "ui/Text.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

/** Verdict texts are the core's UTF-8; the label shows them as rich text, so each is escaped. */
QString html(const std::string& text)
{
    return fromCore(text).toHtmlEscaped();
}

// Hands the text back unescaped, so the headlines made with it belong only in plain-text places
// such as lblOthers or the report.
std::string plain(std::string_view text)
{
    return std::string(text);
}

} // namespace

// The match is exact, case included; an unknown or empty reason gets 9, so a link has a topic
// number in every case.
int rebootReasonHelpContext(const std::string& reason)
{
    if (reason == "system-process")
        return 10;
    if (reason == "kernel")
        return 11;
    if (reason == "kernel-abi")
        return 12;
    if (reason == "microcode")
        return 13;
    if (reason == "flag")
        return 14;
    return 9;
}

// Without a frame, default-made facts are judged, so no null frame is followed.
RestartVerdict judgeWindowVerdict(const StaleReport& report, const std::vector<StaleProcess>& interpreters)
{
    // The facts come through the frame, as the process table and the stale facts do.
    return judgeRestart(report, interpreters, frmMain ? frmMain->verdictFacts() : VerdictFacts{});
}

QStringList verdictReportLines(const RestartVerdict& verdict)
{
    QStringList lines;
    for (const auto& line : verdictHeadlines(verdict, plain))
        lines << fromCore(line);
    lines << fromCore(verdictSummary(verdict));
    return lines;
}

QString restartPlaceText(const RestartVerdict& verdict, std::uint32_t pid)
{
    const auto it = verdict.placeOf.find(pid);
    return it == verdict.placeOf.end() ? QString() : fromCore(it->second);
}

TVerdictPanel::TVerdictPanel(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("pnlVerdict"));
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(3);

    lblReboot = new QLabel(this);
    lblReboot->setObjectName(QStringLiteral("lblReboot"));
    lblReboot->setTextFormat(Qt::RichText);
    lblReboot->setWordWrap(true);
    lblReboot->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // With external opening on, QLabel would pass the link to the desktop and linkActivated would
    // not fire.
    lblReboot->setOpenExternalLinks(false);
    connect(lblReboot, &QLabel::linkActivated, this, [this](const QString& link) {
        // setVerdict writes each link as "help:" and a number; mid(5) cuts the prefix, so
        // "help:11" opens topic 11.
        runCommand(this, [this, link] { showHelp(this, link.mid(5).toInt()); });
    });
    layout->addWidget(lblReboot);

    // Label, field and button share this parent so that setVerdict can hide them in one call.
    FUnitsRow = new QWidget(this);
    auto* row = new QHBoxLayout(FUnitsRow);
    row->setContentsMargins(0, 0, 0, 0);
    lblUnits = new QLabel(tr("Restart units:"), FUnitsRow);
    lblUnits->setObjectName(QStringLiteral("lblUnits"));
    edtUnits = new QLineEdit(FUnitsRow);
    edtUnits->setObjectName(QStringLiteral("edtUnits"));
    edtUnits->setReadOnly(true);
    btnCopyUnits = new QToolButton(FUnitsRow);
    btnCopyUnits->setObjectName(QStringLiteral("btnCopyUnits"));
    btnCopyUnits->setText(tr("Copy"));
    btnCopyUnits->setToolTip(tr("Copy the systemctl line to the clipboard"));
    connect(btnCopyUnits, &QToolButton::clicked, this, [this] {
        runCommand(this, [this] { QApplication::clipboard()->setText(edtUnits->text()); });
    });
    lblUnits->setBuddy(edtUnits);
    row->addWidget(lblUnits);
    row->addWidget(edtUnits, 1);
    row->addWidget(btnCopyUnits);
    layout->addWidget(FUnitsRow);

    lblOthers = new QLabel(this);
    lblOthers->setObjectName(QStringLiteral("lblOthers"));
    lblOthers->setWordWrap(true);
    lblOthers->setTextFormat(Qt::PlainText); // it names processes by their executables
    lblOthers->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(lblOthers);
    // Comes last because setVerdict writes to the widgets made above.
    setVerdict({});
}

void TVerdictPanel::setVerdict(const RestartVerdict& verdict)
{
    QStringList reasons;
    // Reason and detail go in through one arg call, which fills %3 and %4 in a single pass; with
    // two calls, a "%4" inside the reason would be replaced by the detail.
    for (const auto& r : verdict.reasons)
        reasons << QStringLiteral("%1 (<a href=\"help:%2\">%3</a>): %4")
                       .arg(tr("Reboot needed"))
                       .arg(rebootReasonHelpContext(r.reason))
                       .arg(html(r.reason), html(r.detail));
    lblReboot->setText(reasons.join(QStringLiteral("<br>")));
    lblReboot->setVisible(!reasons.isEmpty());

    const std::string line = systemctlRestartLine(verdict);
    edtUnits->setText(fromCore(line));
    // setText leaves the cursor at the end, which would scroll a long line past its beginning.
    edtUnits->setCursorPosition(0);
    FUnitsRow->setVisible(!line.empty());

    QStringList others;
    // Headlines are told apart by their English beginnings, so both prefixes must match what
    // verdictHeadlines writes; otherwise the same thing appears twice in the panel.
    for (const auto& text : verdictHeadlines(verdict, plain)) {
        // The reasons and the system units stand above in their own places.
        if (text.starts_with("Reboot needed: ") || text.starts_with("Restart units: "))
            continue;
        others << fromCore(text);
    }
    if (!verdict.kernel.livepatches.empty()) {
        QStringList patches;
        for (const auto& l : verdict.kernel.livepatches)
            patches << fromCore(l);
        others << tr("Live patches: %1").arg(patches.join(QStringLiteral(", ")));
    }
    others << fromCore(verdictSummary(verdict));
    lblOthers->setText(others.join(QLatin1Char('\n')));
}
