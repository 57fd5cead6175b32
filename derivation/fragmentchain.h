#ifndef VELTRIN_FRAGMENTCHAIN_H
#define VELTRIN_FRAGMENTCHAIN_H

#include <QMap>
#include <QString>
#include <QStringList>

// Key -> the fragments that may follow it, in table order.
using FragmentChain = QMap<QString, QStringList>;

// Parses a table in the form of chainTable. The trailing line feed yields a
// final empty line, which becomes an entry under the empty key holding one
// empty successor; no successor names it, so no walk reaches it.
FragmentChain parseFragmentChain(const QString &table);

#endif
