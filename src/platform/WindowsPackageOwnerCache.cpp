// Windows keeps no package owner cache: it has no dpkg database to follow.
#include "platform/PackageOwnerCache.h"

namespace platform {

std::string packageDatabaseState(const std::string&) { return {}; }

std::string packageOwnerCachePath() { return {}; }

std::optional<std::string> readPackageOwnerCacheFile(const std::string&) { return std::nullopt; }

bool writePackageOwnerCacheFile(const std::string&, std::string_view) { return false; }

} // namespace platform
