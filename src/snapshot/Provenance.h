#pragma once

#include "platform/PackageDatabase.h"
#include "snapshot/ModuleData.h"

/**
 * The provenance of a snapshot's modules: SONAME, build-id, package and its version, from the
 * module files and a package database (one pass over it for all the modules).
 */

/** Tells `packages` every module's path, so that its first pass serves them all. */
void wantModuleProvenance(const TModuleList& modules, platform::PackageDatabase& packages);

/**
 * Fills each module's Soname, BuildId, Package and PackageVersion from its file; a module whose
 * file is not ELF, cannot be read or is in no package keeps the fields it cannot know empty.
 */
void fillModuleProvenance(TModuleList& modules, platform::PackageDatabase& packages);
