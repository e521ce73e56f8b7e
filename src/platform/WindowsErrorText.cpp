/*
 * Sorts Windows error codes into fixed phrases; an unlisted code keeps its number, so 1117 gives
 * "Input/output error (Windows error 1117)".
 */
#include "platform/WindowsErrorText.h"

#include <windows.h>

namespace platform {

std::string windowsFileErrorText(unsigned long error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
        return "No such file or directory";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return "Permission denied";
    default:
        return "Input/output error (Windows error " + std::to_string(error) + ")";
    }
}

} // namespace platform
