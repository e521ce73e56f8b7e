#pragma once

#include <QString>

#include <string>
#include <string_view>

// The core speaks UTF-8 (names, paths, dates and messages alike); these are the windows' one
// crossing between its texts and Qt's.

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
