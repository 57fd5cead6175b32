#ifndef VELTRIN_CHAINTABLE_H
#define VELTRIN_CHAINTABLE_H

#include <QString>

// The fragment chain table: one row per key, "key: successor successor \n".
extern const QString chainTable;

// The key every walk of the chain starts at; also the word separator.
extern const QString chainStart;

#endif
