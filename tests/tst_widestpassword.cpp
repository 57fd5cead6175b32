#include "chainhasher.h"
#include "widestpassword.h"

#include <QtTest>

namespace {

enum Measure { Characters, WeightedLetters };

// A measure that adds up character by character, so the widest text's own
// width can be checked against the reported one.
int measure(Measure kind, const QString &text)
{
    if (kind == Characters)
        return text.size();
    int width = 0;
    for (QChar c : text) {
        if (c == QLatin1Char('m') || c == QLatin1Char('w'))
            width += 3;
        else if (QStringLiteral("ijlftr-").contains(c))
            width += 1;
        else
            width += 2;
    }
    return width;
}

} // namespace

Q_DECLARE_METATYPE(Measure)

// The expected widths were found independently of this code, by an
// exhaustive Python search over the published table rows that works the
// other way round: from the start key down, for every key and every bound
// on the value still to spell, the widest text within reach (memoised on
// key, bound and the smallest final number allowed); a separate model of the
// walk spelled the value it found.
class TestWidestPassword : public QObject
{
    Q_OBJECT

private slots:
    void widest_data();
    void widest();

private:
    const ChainHasher hasher;
};

void TestWidestPassword::widest_data()
{
    QTest::addColumn<Measure>("kind");
    QTest::addColumn<int>("expectedWidth");

    // The longest found there: pliegfriegfriegfriegfriegfriendlymphs-111.
    QTest::newRow("characters") << Characters << 41;
    // There: kriendlymphs-kriegfriegfriendlymphs-136.
    QTest::newRow("weighted letters, m and w wide, i j l f t r and - narrow") << WeightedLetters << 66;
}

void TestWidestPassword::widest()
{
    QFETCH(Measure, kind);
    QFETCH(int, expectedWidth);

    const WidestPassword widest = widestPassword(parseFragmentChain(chainTable),
                                                 [kind](const QString &text) { return measure(kind, text); });
    QCOMPARE(widest.width, expectedWidth);
    QVERIFY(widest.value < (quint64(1) << 40));
    QString text;
    hasher.numberToText(text, widest.value);
    QCOMPARE(measure(kind, text), expectedWidth);
}

QTEST_GUILESS_MAIN(TestWidestPassword)
#include "tst_widestpassword.moc"
