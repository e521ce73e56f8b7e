#pragma once

#include "snapshot/Verdict.h"

#include <QFrame>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QToolButton;

/**
 * The restart verdict above a stale-libraries list: the reasons for a reboot first (each with a
 * link to its help topic), then the system units as one `systemctl restart` line to copy, then
 * what else is to be restarted (user units, sessions, containers, processes). Hidden parts take
 * no room; with nothing to do it says so in one line.
 */
class TVerdictPanel : public QFrame {
    Q_OBJECT
public:
    explicit TVerdictPanel(QWidget* parent = nullptr);

    void setVerdict(const RestartVerdict& verdict);

    /** The reasons for a reboot; hidden when there is none. */
    QLabel* lblReboot;
    /** "Restart units:" before the line. */
    QLabel* lblUnits;
    /** The `systemctl restart ...` line, read-only, to select or copy. */
    QLineEdit* edtUnits;
    /** Copies the line to the clipboard. */
    QToolButton* btnCopyUnits;
    /** User units, sessions, containers and processes, one line each kind; or that nothing is to be done. */
    QLabel* lblOthers;

private:
    QWidget* FUnitsRow;
};

/** The help topic of a reboot reason ("kernel" has its own), or the verdict's own topic for any other. */
int rebootReasonHelpContext(const std::string& reason);

/**
 * The verdict of a stale-libraries window over what its walk found: `interpreters` are the
 * processes of the walk that run an interpreter. The facts come from the frame (ListFrame::verdictFacts).
 */
RestartVerdict judgeWindowVerdict(const StaleReport& report, const std::vector<StaleProcess>& interpreters);


/** The verdict as the stale-libraries report prints it: one line per thing to do, then the summing line. */
QStringList verdictReportLines(const RestartVerdict& verdict);

/** Where a process stands in the verdict, as the list's column shows it; empty where it is in none. */
QString restartPlaceText(const RestartVerdict& verdict, std::uint32_t pid);
