/*
 * Pins the built-in fragment table and what the parser makes of it: the raw text's byte count,
 * line count, allowed characters and MD5 digest, then the parsed map's shape, such as the start
 * key's list, whether every successor is itself a key, list lengths and key forms. The parsing
 * rows use small made-up tables to fix the parser's own rules (splitting on the first colon,
 * folding white space, later rows replacing earlier ones, case-sensitive keys). rows() drops the
 * entry the parser makes for the empty text after the final line feed, so checks on the table's
 * own rows never see it.
 */
#include "chaintable.h"
#include "fragmentchain.h"

#include <QCryptographicHash>
#include <QTest>

class TestChainTable : public QObject
{
    Q_OBJECT

private slots:
    void tableText();
    void parsedSize();
    void everySuccessorIsAKey();
    void singleSuccessorRunsAreShort();
    void startList();
    void listShapes();
    void onlySuccessorIsSeparator_data();
    void onlySuccessorIsSeparator();
    void parsing_data();
    void parsing();

private:
    // Parsed once when the test object is built and shared read-only by every test.
    const FragmentChain chain = parseFragmentChain(chainTable);
    // The table's own rows, without the entry made from the final empty line.
    FragmentChain rows() const
    {
        FragmentChain table = chain;
        // The empty key exists only because the text ends in a line feed; the parsing row "no
        // final line feed, no empty entry" shows the same rule.
        table.remove(QString());
        return table;
    }
};

void TestChainTable::tableText()
{
    const QByteArray bytes = chainTable.toUtf8();
    // Counted in UTF-8 bytes; since every byte is checked below to be ASCII, this is also the
    // character count.
    QCOMPARE(bytes.size(), 3791);
    // One line feed per row: 205 rows.
    QCOMPARE(bytes.count('\n'), 205);
    QVERIFY(bytes.endsWith(" \n"));
    for (const char c : bytes) {
        // Lowercase letters, dash, colon, space and line feed only; an upper-case letter or a
        // non-ASCII byte in any row fails here.
        const bool allowed = (c >= 'a' && c <= 'z') || c == '-' || c == ':' || c == ' ' || c == '\n';
        QVERIFY2(allowed, qPrintable(QStringLiteral("unexpected byte %1").arg(int(c))));
    }
    // md5sum of the 205 published rows written as "key: successors \n".
    QCOMPARE(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex(),
             QByteArray("e2b1fea4673fe550ca70d9800b5d5795"));
    // The key every walk starts from.
    QCOMPARE(chainStart, QStringLiteral("-"));
}

void TestChainTable::parsedSize()
{
    // 205 rows plus the empty-key entry from the final line feed.
    QCOMPARE(chain.size(), 206);
    // 205 lines and 205 distinct keys: no key occurs twice.
    QCOMPARE(rows().size(), 205);
    // The empty final line has no colon, so it becomes its own key, and splitting it gives a list
    // of one empty string.
    QCOMPARE(chain.value(QString()), QStringList{QString()});
}

void TestChainTable::everySuccessorIsAKey()
{
    const FragmentChain table = rows();
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        // No row may have an empty list, and each successor must itself be a key, so a walk over
        // the built-in table never reaches a key without an entry, which is the fallback case that
        // walkFallbacks covers.
        QVERIFY2(!it.value().isEmpty(), qPrintable(it.key()));
        for (const QString &next : it.value()) {
            QVERIFY2(!next.isEmpty(), qPrintable(it.key()));
            QVERIFY2(table.contains(next), qPrintable(it.key() + QStringLiteral(" -> ") + next));
        }
    }
}

void TestChainTable::singleSuccessorRunsAreShort()
{
    // A walk spends nothing of its value on a single-successor key, so from
    // any key at most two such steps may follow in a row.
    const FragmentChain table = rows();
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        QString key = it.key();
        int steps = 0;
        // A cycle of single-successor keys cannot hang the test: QVERIFY returns as soon as the
        // third step is taken.
        while (table.value(key).size() == 1) {
            key = table.value(key).first();
            ++steps;
            QVERIFY2(steps <= 2, qPrintable(it.key()));
        }
    }
}

void TestChainTable::startList()
{
    const QStringList start = chain.value(chainStart);
    // 69 is the divisor a walk uses at the start: 1000 % 69 = 34 picks entry 34, "d", as the
    // hasher test "1000" expects.
    QCOMPARE(start.size(), 69);
    QCOMPARE(start.mid(0, 4), (QStringList{QStringLiteral("yea"), QStringLiteral("pl"), QStringLiteral("pr"), QStringLiteral("ai")}));
    QCOMPARE(start.mid(66), (QStringList{QStringLiteral("oa"), QStringLiteral("oe"), QStringLiteral("ou")}));
    QCOMPARE(start.at(15), QStringLiteral("sn"));
    QCOMPARE(start.at(34), QStringLiteral("d"));
    // The start key never follows itself directly.
    QVERIFY(!start.contains(chainStart));
}

void TestChainTable::listShapes()
{
    const FragmentChain table = rows();
    int longest = 0;
    QString longestKey;
    int rowsWithSeparator = 0;
    int rowsOnlySeparator = 0;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        const QStringList &successors = it.value();
        if (successors.size() > longest) {
            longest = successors.size();
            longestKey = it.key();
        }
        if (successors.contains(chainStart))
            ++rowsWithSeparator;
        if (successors == QStringList{chainStart})
            ++rowsOnlySeparator;
        // "-" is the only key that is not a run of one to four lowercase letters.
        if (it.key() != chainStart) {
            QVERIFY2(it.key().size() >= 1 && it.key().size() <= 4, qPrintable(it.key()));
            for (const QChar c : it.key())
                QVERIFY2(c >= QLatin1Char('a') && c <= QLatin1Char('z'), qPrintable(it.key()));
        }
    }
    // The longest list, 74 successors, belongs to "a".
    QCOMPARE(longest, 74);
    QCOMPARE(longestKey, QStringLiteral("a"));
    QCOMPARE(rowsWithSeparator, 98);
    QCOMPARE(rowsOnlySeparator, 31);
    // Every single letter is a key except "x".
    for (char letter = 'a'; letter <= 'z'; ++letter)
        QCOMPARE(table.contains(QString(QLatin1Char(letter))), letter != 'x');
}

void TestChainTable::onlySuccessorIsSeparator_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("tm") << QStringLiteral("tm");
    QTest::newRow("ps") << QStringLiteral("ps");
    QTest::newRow("pt") << QStringLiteral("pt");
}

void TestChainTable::onlySuccessorIsSeparator()
{
    QFETCH(QString, key);
    // A walk reaching one of these keys goes straight back to the start key and spends nothing of
    // its value there.
    QCOMPARE(chain.value(key), QStringList{chainStart});
}

void TestChainTable::parsing_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("successors");
    // Counts the empty-key entry too: "ab: c d \n" gives "ab" plus "", so 2.
    QTest::addColumn<int>("entries");

    QTest::newRow("row with trailing space")
        << QStringLiteral("ab: c d \n") << QStringLiteral("ab") << QStringList{QStringLiteral("c"), QStringLiteral("d")} << 2;
    // Tabs and runs of spaces split like one space, and the empty pieces at either end are
    // dropped.
    QTest::newRow("inner runs of white space fold")
        << QStringLiteral("ab:  c \t d  \n") << QStringLiteral("ab") << QStringList{QStringLiteral("c"), QStringLiteral("d")} << 2;
    // Only the successor list is split; the key keeps its spaces, so " ab " and "ab" are different
    // keys.
    QTest::newRow("key is not trimmed")
        << QStringLiteral(" ab : c \n") << QStringLiteral(" ab ") << QStringList{QStringLiteral("c")} << 2;
    QTest::newRow("only the first colon splits")
        << QStringLiteral("ab: c:d \n") << QStringLiteral("ab") << QStringList{QStringLiteral("c:d")} << 2;
    // With no colon the whole line is the key, and the same line split on white space is its list.
    QTest::newRow("line without colon is its own key and list")
        << QStringLiteral("ab c\n") << QStringLiteral("ab c") << QStringList{QStringLiteral("ab"), QStringLiteral("c")} << 2;
    QTest::newRow("empty rest gives one empty successor")
        << QStringLiteral("ab: \n") << QStringLiteral("ab") << QStringList{QString()} << 2;
    QTest::newRow("later row replaces earlier")
        << QStringLiteral("ab: c \nab: d \n") << QStringLiteral("ab") << QStringList{QStringLiteral("d")} << 2;
    // Without a final line feed there is no empty last line, so the only entry is "ab".
    QTest::newRow("no final line feed, no empty entry")
        << QStringLiteral("ab: c") << QStringLiteral("ab") << QStringList{QStringLiteral("c")} << 1;
    // "Ab" and "ab" stay two keys, plus the empty one: 3.
    QTest::newRow("case-sensitive keys")
        << QStringLiteral("Ab: c \nab: d \n") << QStringLiteral("Ab") << QStringList{QStringLiteral("c")} << 3;
}

void TestChainTable::parsing()
{
    QFETCH(QString, table);
    QFETCH(QString, key);
    QFETCH(QStringList, successors);
    QFETCH(int, entries);

    const FragmentChain parsed = parseFragmentChain(table);
    // A key the parser did not make gives an empty list here, which fails against any expected
    // list that has entries.
    QCOMPARE(parsed.value(key), successors);
    QCOMPARE(parsed.size(), entries);
}

QTEST_APPLESS_MAIN(TestChainTable)
#include "tst_chaintable.moc"
