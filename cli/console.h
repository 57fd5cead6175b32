#ifndef VELTRIN_CONSOLE_H
#define VELTRIN_CONSOLE_H

#include <QStringList>

#include <string>

// How the operating system hands veltrin-cli its command line and standard
// streams (console_posix.cpp, console_windows.cpp).

// The command line as text. It is decoded strictly: an argument that is not
// valid text (bytes that are not UTF-8 on Unix, UTF-16 with a lone surrogate on
// Windows) is refused rather than repaired, since a repaired site would derive
// a different password. On failure returns false with error naming the argument.
bool commandLineArguments(int argc, char *argv[], QStringList &arguments, std::string &error);

// Whether standard input is an interactive terminal, where the phrase is asked for.
bool standardInputIsTerminal();

// Whether standard error is an interactive terminal, where a countdown may be shown.
bool standardErrorIsTerminal();

// Switches off any translation of the standard streams (line endings,
// end-of-file characters): the phrase's bytes arrive as they were sent, and
// every line written ends in a line feed on every system.
void useUntranslatedStandardStreams();

#endif
