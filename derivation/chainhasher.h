#ifndef VELTRIN_CHAINHASHER_H
#define VELTRIN_CHAINHASHER_H

#include "fragmentchain.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <QVector>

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
    // The chain every walk follows, parsed once at construction.
    const FragmentChain &fragmentChain() const { return chain; }

private:
    Q_DISABLE_COPY(ChainHasher)

    void spellDigest(const QByteArray &digest, QString &result) const;

    // The chain's entries with every successor linked to its own entry, so
    // that a walk follows links instead of searching the map at each step.
    // Derived from chain once, at construction; chain stays the authority.
    struct ChainLink
    {
        const QStringList *successors;
        QVector<int> successorLinks;  // -1: the successor has no entry
    };
    void linkChain();

    QCryptographicHash::Algorithm algorithm;
    FragmentChain chain;
    QVector<ChainLink> links;
    int startLink = -1;  // chainStart's entry, -1 when it has none
};

#endif
