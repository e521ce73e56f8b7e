#pragma once

#include "snapshot/ModuleData.h"
#include "snapshot/ModuleRow.h"

#include <string>

/**
 * What the module list report reads: the rows of a list as its window shows them and, by the
 * same index, each module's change in a comparison.
 */
/** What a report says under its title: which list it is, and where it was taken. */
struct ReportHeading {
    std::string caption; ///< as the list's window is captioned
    std::string host;    ///< the host it was taken on; empty where not known
    std::string note;    ///< about processes that could not be read; empty for none
    std::string newer;   ///< a comparison's newer snapshot; empty where not known
    std::string older;   ///< and its older one
};

/** The one line under a report's title: the caption, a comparison's two snapshots, the host, the note. */
std::string reportHeadingLine(const ReportHeading& heading);

class ReportSource {
public:
    virtual ~ReportSource() = default;
    virtual ReportHeading heading() const { return {}; }
    virtual bool isComparison() const = 0;
    /** The number of rows (the list view's items). */
    virtual int itemCount() const = 0;
    virtual ModuleRowTexts rowTexts(int index) const = 0;
    /** The number of modules; equal to itemCount() for a list window. */
    virtual int moduleCount() const = 0;
    virtual TModuleChange change(int index) const = 0;
};
