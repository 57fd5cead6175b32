#ifndef VELTRIN_WIDESTPASSWORD_H
#define VELTRIN_WIDESTPASSWORD_H

#include "fragmentchain.h"

#include <QtGlobal>

#include <functional>

// The widest password a chain can spell from a 40-bit value, for a measure
// of text width that adds up character by character (in a proportional font
// the longest password in characters need not be the widest).
struct WidestPassword
{
    quint64 value;  // a value whose password is that wide; 0 when none is
    int width;      // the summed width of its characters
};

// characterWidth gives a character's width in whole units (quarter pixels,
// say); it is asked once for each character. Every reachable value is
// considered, not a sample: a search over the chain's walks that sets aside
// only the walks it has shown cannot be wider than one already found. Of
// equally wide passwords it finds one, not necessarily the one of the
// smallest value.
WidestPassword widestPassword(const FragmentChain &chain, const std::function<int(QChar)> &characterWidth);

#endif
