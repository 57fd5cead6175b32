#ifndef VELTRIN_CHAINHASHER_H
#define VELTRIN_CHAINHASHER_H

#include "chaintable.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

// Derives a site's password from a master phrase and the site's name.
// Deterministic and stateless between calls: nothing is cached.
class ChainHasher
{
public:
    ChainHasher();
    // Walks a chain parsed from another table; lets the walk's fallbacks be
    // exercised on tables that break the built-in table's invariants.
    explicit ChainHasher(const QString &table);

    QString generate(const QString &masterPhrase, const QString &site) const;
    void hashText(const QString &text, QString &result) const;
    void numberToText(QString &result, quint64 value) const;

private:
    Q_DISABLE_COPY(ChainHasher)

    void hashBytes(const QByteArray &bytes, QString &result) const;

    QCryptographicHash::Algorithm algorithm;
    FragmentChain chain;
};

#endif
