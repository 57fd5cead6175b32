#ifndef VELTRIN_PRINTABLE_H
#define VELTRIN_PRINTABLE_H

#include <string>

// A message as it may go to the terminal: control characters that came with
// the arguments or the toolkit's text (an escape sequence, a line break) are
// shown as escapes, so a message never recolours or rewrites the terminal.
std::string printable(const std::string &message);

// A diagnostic in the program's one form, whoever wrote its text (the
// toolkit's parser, the window's phrase check): a lower-case start, unless
// it starts with a name in capitals (SITE), and no full stop at the end.
std::string asDiagnostic(const std::string &message);

#endif
