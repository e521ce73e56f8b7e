#pragma once

#include <string>
#include <vector>

struct Column {
    const char* caption;
    bool rightAligned;
};

/**
 * Prints rows of texts under their captions on standard output, each column as wide as its
 * widest text, every line after `indent`. The texts are printed as given: outside text must
 * have gone through consoleText() already.
 */
void printTable(const std::vector<Column>& columns, const std::vector<std::vector<std::string>>& rows,
                const std::string& indent = {});
