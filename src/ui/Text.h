#pragma once

#include <QString>

#include <algorithm>

#include <string>
#include <string_view>

// The core speaks UTF-8 (names, paths, dates and messages alike); these are the windows' one
// crossing between its texts and Qt's. Paths cross here too, not through QFile::encodeName and
// decodeName: on Linux Qt 6 gives the same UTF-8 bytes either way, and on Windows those would
// give the ANSI code page, while the core's Windows layer widens UTF-8 for the system's wide
// calls. A name holding bytes that are not UTF-8 shows them as U+FFFD.

/** A text of the core as Qt shows it. */
inline QString fromCore(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

/** A text shown by Qt, as the core keeps it. */
inline std::string toCore(const QString& text)
{
    return text.toStdString();
}

/**
 * The start of `text` that is all a space `room` units wide (pixels, points) can show, for
 * measuring: a drawn character is hardly ever narrower than half a unit, so what lies past
 * twice the room is never seen, and shaping it only costs time and memory (a path of
 * megabytes took a minute and gigabytes). A text of combining marks may be cut a little early.
 */
inline QString measurablePart(const QString& text, double room)
{
    const auto most = static_cast<qsizetype>(std::max(0.0, room) * 2) + 2;
    return text.size() > most ? text.left(most) : text;
}

/**
 * An outside text (a path, a file name, a process's name, a message that quotes them) as a
 * tooltip shows it: word for word. A tooltip takes any text that looks like markup as rich
 * text, so the text is escaped and handed over as rich text that keeps its line breaks.
 */
inline QString plainToolTip(const QString& text)
{
    if (text.isEmpty())
        return text;
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}
