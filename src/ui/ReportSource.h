#pragma once

#include "snapshot/ModuleData.h"
#include "snapshot/ModuleRow.h"

/**
 * What the module list report reads: the rows of a list as its window shows them and, by the
 * same index, each module's change in a comparison.
 */
class ReportSource {
public:
    virtual ~ReportSource() = default;
    virtual bool isComparison() const = 0;
    /** The number of rows (the list view's items). */
    virtual int itemCount() const = 0;
    virtual ModuleRowTexts rowTexts(int index) const = 0;
    /** The number of modules; equal to itemCount() for a list window. */
    virtual int moduleCount() const = 0;
    virtual TModuleChange change(int index) const = 0;
};
