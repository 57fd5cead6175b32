#include "chainhasher.h"
#include "chaintable.h"
#include "widestpassword.h"
#include "widestpasswordwalk.h"

#include <QHash>
#include <QTest>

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

// A width for each character a password can hold, and 1 for any other.
using CharacterWidths = QHash<QChar, int>;

// Widths that vary as a font's might, from a fixed seed: each of the
// password's characters gets one of `spread` widths from `least` up.
CharacterWidths scatteredWidths(quint32 seed, int least, int spread)
{
    CharacterWidths widths;
    const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789-");
    for (QChar c : alphabet) {
        seed = seed * 1103515245u + 12345u;
        widths.insert(c, least + int((seed >> 16) % quint32(spread)));
    }
    return widths;
}

CharacterWidths oneWide(QChar wide, int width)
{
    CharacterWidths widths = scatteredWidths(0, 1, 1);
    widths.insert(wide, width);
    return widths;
}

int measure(const CharacterWidths &widths, const QString &text)
{
    int width = 0;
    for (QChar c : text)
        width += widths.value(c, 1);
    return width;
}

} // namespace

Q_DECLARE_METATYPE(Measure)
Q_DECLARE_METATYPE(CharacterWidths)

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
    void sameAsWalkOverEveryLevel_data();
    void sameAsWalkOverEveryLevel();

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
                                                 [kind](QChar character) { return measure(kind, QString(character)); });
    QCOMPARE(widest.width, expectedWidth);
    QVERIFY(widest.value < (quint64(1) << 40));
    QString text;
    hasher.numberToText(text, widest.value);
    QCOMPARE(measure(kind, text), expectedWidth);
}

void TestWidestPassword::sameAsWalkOverEveryLevel_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<CharacterWidths>("widths");

    QTest::newRow("characters") << chainTable << scatteredWidths(0, 1, 1);
    QTest::newRow("quarter pixels of a 9 px font") << chainTable << scatteredWidths(1, 12, 28);
    QTest::newRow("quarter pixels of a 20 px font") << chainTable << scatteredWidths(2, 24, 60);
    QTest::newRow("quarter pixels, doubled") << chainTable << scatteredWidths(3, 48, 120);
    QTest::newRow("nearly even widths") << chainTable << scatteredWidths(4, 30, 3);
    QTest::newRow("letters even, one far wider") << chainTable << oneWide(QLatin1Char('z'), 200);
    QTest::newRow("the final number far wider") << chainTable << oneWide(QLatin1Char('9'), 90);
    QTest::newRow("the separator far wider") << chainTable << oneWide(QLatin1Char('-'), 40);
    // Beyond the program's table: a key with one successor that leads to
    // another, a ring of them, a fragment without a list, a long list.
    QTest::newRow("small table of its own")
        << QStringLiteral("-: ab c dd e f g h i j k l m n o p q r s t u v w x y z \n"
                          "ab: c \nc: dd e \ndd: - ab \ne: f \nf: e \n")
        << scatteredWidths(5, 4, 9);
}

// The branch-and-bound search and the walk over every level agree, to the
// unit, on how wide the widest password is; the value found spells that.
void TestWidestPassword::sameAsWalkOverEveryLevel()
{
    QFETCH(QString, table);
    QFETCH(CharacterWidths, widths);

    const FragmentChain chain = parseFragmentChain(table);
    const WidestPassword walked =
        widestPasswordByLevels(chain, [&widths](const QString &text) { return measure(widths, text); });
    const WidestPassword searched =
        widestPassword(chain, [&widths](QChar character) { return widths.value(character, 1); });
    QVERIFY(walked.width > 0);
    QCOMPARE(searched.width, walked.width);
    QVERIFY(searched.value < (quint64(1) << 40));
    const ChainHasher tableHasher(table);
    QString text;
    tableHasher.numberToText(text, searched.value);
    QCOMPARE(measure(widths, text), searched.width);
}

QTEST_GUILESS_MAIN(TestWidestPassword)
#include "tst_widestpassword.moc"
