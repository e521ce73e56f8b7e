#pragma once

#include <string>

namespace platform {

/**
 * The short text of a Windows error code of a file's opening or reading, in the words the
 * Linux build gives for the same fault: "No such file or directory" for a missing file or
 * folder, "Permission denied" for a refused one (a file another process holds without sharing
 * too, as the C runtime maps it), else "Input/output error" with the code.
 */
std::string windowsFileErrorText(unsigned long error);

} // namespace platform
