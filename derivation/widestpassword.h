#ifndef VELTRIN_WIDESTPASSWORD_H
#define VELTRIN_WIDESTPASSWORD_H

#include "chaintable.h"

#include <QtGlobal>

#include <functional>

// The widest password a chain can spell from a 40-bit value, for a measure
// of text width that adds up fragment by fragment (in a proportional font the
// longest password in characters need not be the widest).
struct WidestPassword
{
    quint64 value;  // a value whose password is that wide; 0 when none is
    int width;      // the summed width of its fragments and final number
};

// width measures a fragment, or "-" with the final number, in whole units
// (quarter pixels, say). Every reachable value is considered, not a sample:
// the walk over the chain finds, for each key and each width, the smallest
// value that spells at least that much from there.
WidestPassword widestPassword(const FragmentChain &chain, const std::function<int(const QString &)> &width);

#endif
