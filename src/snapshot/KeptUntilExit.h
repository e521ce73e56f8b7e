#pragma once

#include <memory>
#include <utility>
#include <vector>

/**
 * Hands `value` over to the end of the program and returns it. A console program that exits
 * right after printing leaves a large model to the system instead of freeing it object by
 * object, which costs about as much as building it did. What is kept stays reachable from a
 * static list, so a leak checker reports nothing; only a program's last steps use this.
 */
template <class T>
const T& keptUntilExit(T&& value)
{
    static auto* const kept = new std::vector<T*>;
    kept->reserve(kept->size() + 1);
    kept->push_back(std::make_unique<T>(std::move(value)).release());
    return *kept->back();
}
