#pragma once
// Process ids as each platform shows them: decimal on Linux, as ps and kill take them;
// upper-case hexadecimal on Windows. A test gives both forms of one id.

#include <QString>

inline QString pidText(const char* decimal, const char* hexadecimal)
{
#ifdef _WIN32
    (void)decimal;
    return QString::fromLatin1(hexadecimal);
#else
    (void)hexadecimal;
    return QString::fromLatin1(decimal);
#endif
}
