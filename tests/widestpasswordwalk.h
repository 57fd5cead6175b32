#ifndef VELTRIN_WIDESTPASSWORDWALK_H
#define VELTRIN_WIDESTPASSWORDWALK_H

#include "widestpassword.h"

// The slow, plain way to the same answer as widestPassword: for every width
// in turn, the smallest value that spells at least that much from each key,
// level by level until the start key has none. It visits every level and
// every key, so the fast search is checked against it.
WidestPassword widestPasswordByLevels(const FragmentChain &chain, const std::function<int(const QString &)> &width);

#endif
