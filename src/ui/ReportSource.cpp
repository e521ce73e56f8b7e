#include "ui/ReportSource.h"

std::string reportHeadingLine(const ReportHeading& heading)
{
    // " · " between the parts, as a page header lists facts on one line.
    const std::string dot = " \xC2\xB7 ";
    std::string line = heading.caption;
    const auto add = [&line, &dot](const std::string& part) {
        if (part.empty())
            return;
        if (!line.empty())
            line += dot;
        line += part;
    };
    if (!heading.newer.empty() || !heading.older.empty())
        add("newer: " + heading.newer + "; older: " + heading.older);
    if (!heading.host.empty())
        add("host " + heading.host);
    add(heading.note);
    return line;
}
