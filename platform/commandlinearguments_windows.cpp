#include "commandlinearguments.h"

#include <QString>

#include <windows.h>

#include <shellapi.h>

namespace {

bool hasLoneSurrogate(const wchar_t *text)
{
    for (const wchar_t *c = text; *c; ++c) {
        if (IS_HIGH_SURROGATE(*c) && IS_LOW_SURROGATE(c[1]))
            ++c;
        else if (IS_HIGH_SURROGATE(*c) || IS_LOW_SURROGATE(*c))
            return true;
    }
    return false;
}

} // namespace

bool commandLineArguments(int, char *[], QStringList &arguments, std::string &error)
{
    // main's argv has been through the ANSI code page, which turns what it
    // cannot show into "?"; the command line itself is UTF-16.
    arguments.clear();
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) {
        error = "cannot read the command line";
        return false;
    }
    bool valid = true;
    for (int i = 0; i < count && valid; ++i) {
        if (hasLoneSurrogate(wide[i])) {
            error = "argument " + std::to_string(i) + " is not valid UTF-16 (a lone surrogate)";
            valid = false;
        } else {
            arguments << QString::fromWCharArray(wide[i]);
        }
    }
    LocalFree(wide);
    if (!valid)
        arguments.clear();
    return valid;
}
