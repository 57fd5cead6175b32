#ifndef VELTRIN_COMMANDLINEARGUMENTS_H
#define VELTRIN_COMMANDLINEARGUMENTS_H

#include <QStringList>

#include <string>

// The command line as text. It is decoded strictly: an argument that is not
// valid text (bytes that are not UTF-8 on Unix, UTF-16 with a lone surrogate on
// Windows) is refused rather than repaired, since a repaired site would derive
// a different password. On failure returns false with error naming the argument.
bool commandLineArguments(int argc, char *argv[], QStringList &arguments, std::string &error);

#endif
