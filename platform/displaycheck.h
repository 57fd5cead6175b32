#ifndef VELTRIN_DISPLAYCHECK_H
#define VELTRIN_DISPLAYCHECK_H

#include <string>

// Whether this process can reach the desktop's display, asked before the
// toolkit tries: the toolkit meets a missing display by aborting the whole
// process, which a command-line program must not do to its user.
// Returns the empty text when the display answers; otherwise says why not.
std::string displayProblem();

#endif
