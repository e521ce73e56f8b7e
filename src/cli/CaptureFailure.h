#pragma once

#include "snapshot/ConsoleText.h"

#include <exception>
#include <string>

/**
 * Runs `take`, a capture of the processes that answers whether their table could be read, and
 * gives why it failed, for one line after "tessaly-cli: " (empty when it was taken).
 */
template <class Take>
std::string captureFailure(Take take)
{
    try {
        if (!take())
            return "the process table could not be read (is /proc mounted?)";
    } catch (const std::exception& e) {
        return "the processes could not be read: " + consoleText(e.what());
    }
    return {};
}
