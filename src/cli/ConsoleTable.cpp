/*
 * Lays out a text table in two passes: the first finds each column's widest text, the second pads
 * and prints the caption row and the data rows.
 */
#include "cli/ConsoleTable.h"

#include <algorithm>
#include <iostream>
#include <string_view>

void printTable(const std::vector<Column>& columns, const std::vector<std::vector<std::string>>& rows,
                const std::string& indent)
{
    std::vector<std::size_t> widths;
    for (const auto& c : columns)
        widths.push_back(std::string_view(c.caption).size());
    // A row may have fewer cells than there are columns, but not more: widths and columns are
    // indexed by cell position.
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    }
    auto printRow = [&](const std::vector<std::string>& cells) {
        std::string line = indent;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const bool last = i + 1 == cells.size();
            // Cannot wrap below zero, since widths[i] is the maximum over these same cells: "PID"
            // above "12345" gets 2.
            const std::size_t pad = widths[i] - cells[i].size();
            if (columns[i].rightAligned)
                line.append(pad, ' ');
            line += cells[i];
            if (!last) {
                if (!columns[i].rightAligned)
                    line.append(pad, ' ');
                line += "  ";
            }
        }
        std::cout << line << '\n';
    };
    std::vector<std::string> header;
    for (const auto& c : columns)
        header.emplace_back(c.caption);
    printRow(header);
    for (const auto& row : rows)
        printRow(row);
}
