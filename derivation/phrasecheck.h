#ifndef VELTRIN_PHRASECHECK_H
#define VELTRIN_PHRASECHECK_H

#include <QString>

// Why a master phrase and its confirmation may not be used, or the empty
// text when they may. Equality is checked first, code unit for code unit, so
// an empty phrase with a non-empty confirmation counts as unequal.
QString phrasePairProblem(const QString &master, const QString &confirmation);

#endif
