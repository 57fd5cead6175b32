/*
 * Checks ChainHasher against fixed expected strings: numberToText turns a number into fragment
 * words and a closing dash-number, hashText maps any text to a password, and generate does the
 * same for a master phrase and a site together. The number rows show that only the low 40 bits
 * count, since 2^40 gives the same empty text as 0. walkFallbacks builds a hasher over a small
 * custom table instead of the built-in one, to trace what a walk does when a key has no entry.
 * Every output string starts as "left over", so a result that is not fully replaced fails.
 */
#include "chainhasher.h"
#include "knownpasswords.h"

#include <QTest>

// Expected passwords below were computed once, independently of this code,
// with a Python model: hashlib.md5 for the digests and a hand-written walk
// over the published table rows.
class TestChainHasher : public QObject
{
    Q_OBJECT

private slots:
    void numberToText_data();
    void numberToText();
    void hashText_data();
    void hashText();
    void generate_data();
    void generate();
    void walkFallbacks_data();
    void walkFallbacks();

private:
    // Only const methods are called on it, and generate runs twice in a row with one answer
    // expected, so this one instance serves every row.
    const ChainHasher hasher;
};

void TestChainHasher::numberToText_data()
{
    QTest::addColumn<quint64>("value");
    QTest::addColumn<QString>("text");

    const quint64 two40 = quint64(1) << 40;
    // Zero writes nothing at all, not "-0", and the preset text is cleared.
    QTest::newRow("0") << quint64(0) << QString();
    // Below 1000 no word is taken; the number is written after a dash.
    QTest::newRow("1") << quint64(1) << QStringLiteral("-1");
    QTest::newRow("13") << quint64(13) << QStringLiteral("-13");
    QTest::newRow("999") << quint64(999) << QStringLiteral("-999");
    // Worked example: 1000 % 69 = 34 picks start entry 34, which is "d", and 1000 / 69 = 14 is
    // below 1000, so the walk stops and writes "-14".
    QTest::newRow("1000") << quint64(1000) << QStringLiteral("d-14");
    QTest::newRow("1001") << quint64(1001) << QStringLiteral("e-14");
    // 1035 = 69 × 15, so the remainder 0 picks the first start entry, "yea", and 15 is written;
    // 1036 picks the second entry, "pl".
    QTest::newRow("1035") << quint64(1035) << QStringLiteral("yea-15");
    QTest::newRow("1036") << quint64(1036) << QStringLiteral("pl-15");
    QTest::newRow("69006 ends in separator") << quint64(69006) << QStringLiteral("ch--250");
    QTest::newRow("69022 two words") << quint64(69022) << QStringLiteral("tm-d-14");
    QTest::newRow("123456") << quint64(123456) << QStringLiteral("snatch-24");
    QTest::newRow("2^32") << (quint64(1) << 32) << QStringLiteral("eye-sworle-835");
    QTest::newRow("2^40 - 1") << (two40 - 1) << QStringLiteral("skylyleplea-980");
    // 2^40 wraps to zero in the 40 bits used, so it matches the row for 0.
    QTest::newRow("2^40") << two40 << QString();
    QTest::newRow("2^40 + 1000") << (two40 + 1000) << QStringLiteral("d-14");
    // Every bit above the low 40 is set, yet the result is that of 1000.
    QTest::newRow("high bits ignored") << (~quint64(0) << 40 | 1000) << QStringLiteral("d-14");
}

void TestChainHasher::numberToText()
{
    QFETCH(quint64, value);
    QFETCH(QString, text);

    QString result = QStringLiteral("left over");
    hasher.numberToText(result, value);
    QCOMPARE(result, text);
}

void TestChainHasher::hashText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("password");

    QTest::newRow("empty") << QString() << QStringLiteral("aituntherfustoo-265");
    QTest::newRow("ascii") << QStringLiteral("abc") << QStringLiteral("wracriemhinde-915");
    // One character that is two bytes in UTF-8, so a result that hashed only the UTF-16 code unit
    // or Latin-1 would differ.
    QTest::newRow("e acute as two bytes") << QStringLiteral("\u00e9") << QStringLiteral("istrulf-or-274");
}

void TestChainHasher::hashText()
{
    QFETCH(QString, text);
    QFETCH(QString, password);

    QString result = QStringLiteral("left over");
    hasher.hashText(text, result);
    QCOMPARE(result, password);
}

void TestChainHasher::generate_data()
{
    QTest::addColumn<QString>("master");
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("password");

    const QString master = QStringLiteral("correct horse");
    const QString site = QStringLiteral("example.com");
    QTest::newRow("ascii") << master << site << QString::fromLatin1(correctHorsePassword);
    // Neither leading nor trailing spaces, nor letter case, are trimmed or folded: each of these
    // rows yields a password different from the plain pair.
    QTest::newRow("leading space in master") << QStringLiteral(" correct horse") << site << QStringLiteral("slill-bey-670");
    QTest::newRow("trailing space in master") << QStringLiteral("correct horse ") << site << QStringLiteral("fraleareig-923");
    QTest::newRow("leading space in site") << master << QStringLiteral(" example.com") << QStringLiteral("oesunlydie--438");
    QTest::newRow("trailing space in site") << master << QStringLiteral("example.com ") << QStringLiteral("you-sheniors-921");
    QTest::newRow("master letter case") << QStringLiteral("Correct horse") << site << QStringLiteral("kerfurp-ilt-132");
    QTest::newRow("site letter case") << master << QStringLiteral("Example.com") << QStringLiteral("eign-sterrowsk-159");
    QTest::newRow("empty site") << master << QString() << QStringLiteral("kergods-eura-256");
    // Run together, these two give the same text as "correct horse" and "example.com", yet the
    // password differs, so the boundary between master and site is part of what is hashed.
    QTest::newRow("pair is not its concatenation") << QStringLiteral("correct horsee") << QStringLiteral("xample.com")
                                                   << QStringLiteral("kneeds-mulf-eu-71");
    QTest::newRow("non-ascii letter in master") << QStringLiteral("caf\u00e9") << site << QString::fromLatin1(cafePassword);
    QTest::newRow("non-ascii letters in both") << QStringLiteral("p\u00e4ss") << QStringLiteral("s\u00eete")
                                               << QStringLiteral("tm-eyesayingerg-r-102");
    // A character encoded as a surrogate pair in UTF-16.
    QTest::newRow("outside the BMP in master") << QString::fromUtf8("\xf0\x9f\x94\x91 key") << site << QStringLiteral("ovyd-i-864");
    QTest::newRow("outside the BMP in site") << master << QString::fromUtf8("\xf0\x9f\x94\x91.example")
                                             << QStringLiteral("oesesown-sn-37");
}

void TestChainHasher::generate()
{
    QFETCH(QString, master);
    QFETCH(QString, site);
    QFETCH(QString, password);

    QCOMPARE(hasher.generate(master, site), password);
    // Nothing carries over between calls.
    QCOMPARE(hasher.generate(master, site), password);
}

void TestChainHasher::walkFallbacks_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<quint64>("value");
    QTest::addColumn<QString>("text");

    // 4000: "-" picks ab (v 2000), ab picks zz, zz has no entry so the walk
    // restarts at "-" with v unchanged: ab (v 1000), zz, restart, ab (v 500),
    // then the final number.
    QTest::newRow("key without entry restarts the word")
        << QStringLiteral("-: ab cd \nab: zz \ncd: - \n") << quint64(4000) << QStringLiteral("abzzabzzab-500");
    // With no entry for "-" itself, only numbers can be written, three digits at a time.
    QTest::newRow("start key without entry")
        << QStringLiteral("ab: cd \n") << quint64(1234567) << QStringLiteral("-567-234-1");
}

void TestChainHasher::walkFallbacks()
{
    QFETCH(QString, table);
    QFETCH(quint64, value);
    QFETCH(QString, text);

    // The custom table replaces the built-in one; the walk still starts at the key "-".
    const ChainHasher custom(table);
    QString result;
    custom.numberToText(result, value);
    QCOMPARE(result, text);
}

QTEST_APPLESS_MAIN(TestChainHasher)
#include "tst_chainhasher.moc"
