/*
 * Checks the icon files in the resources directory. The .ico file must hold four 24-bit images in
 * the order 256, 16, 32 and 48, each with a consistent directory entry and bitmap header. Each PNG
 * must be square, transparent in its corner and opaque in its centre. Each .rgba file must match
 * its PNG's RGBA pixels row by row.
 */
#include <QFile>
#include <QImage>
#include <QTest>
#include <QtEndian>

// The icon files that the Windows build embeds and Linux installs.
class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void windowsIcon();
    void pngIcons_data();
    void pngIcons();
    void rawIcons_data();
    void rawIcons();
};

void TestResources::windowsIcon()
{
    QFile file(QStringLiteral(VELTRIN_RESOURCES_DIR "/icons/veltrin.ico"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray ico = file.readAll();
    const auto *bytes = reinterpret_cast<const uchar *>(ico.constData());
    QVERIFY(ico.size() >= 6);
    // The ICO header: a reserved 0, then type 1, then a count of 4 entries.
    QCOMPARE(qFromLittleEndian<quint16>(bytes + 0), quint16(0));
    QCOMPARE(qFromLittleEndian<quint16>(bytes + 2), quint16(1));  // an icon, not a cursor
    QCOMPARE(qFromLittleEndian<quint16>(bytes + 4), quint16(4));

    const QList<int> order{256, 16, 32, 48};
    QVERIFY(ico.size() >= 6 + 16 * order.size());
    for (int i = 0; i < order.size(); ++i) {
        const uchar *entry = bytes + 6 + 16 * i;
        const int size = order.at(i);
        QCOMPARE(int(entry[0]), size % 256);  // 0 stands for 256
        QCOMPARE(int(entry[1]), size % 256);
        QCOMPARE(qFromLittleEndian<quint16>(entry + 6), quint16(24));
        const quint32 length = qFromLittleEndian<quint32>(entry + 8);
        const quint32 offset = qFromLittleEndian<quint32>(entry + 12);
        QVERIFY(offset + length <= quint32(ico.size()));

        // The image itself: a bitmap header of 24 bits per pixel, twice as
        // high as wide (colour rows, then the transparency mask).
        const uchar *image = bytes + offset;
        QCOMPARE(qFromLittleEndian<quint32>(image), quint32(40));
        QCOMPARE(qFromLittleEndian<qint32>(image + 4), qint32(size));
        QCOMPARE(qFromLittleEndian<qint32>(image + 8), qint32(2 * size));
        QCOMPARE(qFromLittleEndian<quint16>(image + 14), quint16(24));
        // Colour rows are padded to 4 bytes and the mask has 1 bit per pixel in 32-bit rows. For
        // 16 px this gives 48 bytes a row times 16 = 768 bytes, plus a mask of 4 × 16 = 64 bytes,
        // so the entry holds 40 + 768 + 64 = 872 bytes.
        const quint32 colourBytes = quint32((size * 3 + 3) / 4 * 4 * size);
        const quint32 maskBytes = quint32((size + 31) / 32 * 4 * size);
        QCOMPARE(length, 40 + colourBytes + maskBytes);
    }
}

void TestResources::pngIcons_data()
{
    QTest::addColumn<int>("size");
    for (int size : {16, 32, 48, 256})
        QTest::addRow("%d px", size) << size;
}

void TestResources::pngIcons()
{
    QFETCH(int, size);
    const QImage icon(QStringLiteral(VELTRIN_RESOURCES_DIR "/icons/veltrin-%1.png").arg(size));
    QCOMPARE(icon.size(), QSize(size, size));
    QVERIFY(icon.hasAlphaChannel());
    QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);  // rounded corners
    QCOMPARE(qAlpha(icon.pixel(size / 2, size / 2)), 255);
}

// The window's icon is embedded as raw pixels: the same as the PNG's.
void TestResources::rawIcons_data()
{
    // The raw icons come in the same four sizes as the PNGs.
    pngIcons_data();
}

void TestResources::rawIcons()
{
    QFETCH(int, size);
    const QImage png = QImage(QStringLiteral(VELTRIN_RESOURCES_DIR "/icons/veltrin-%1.png").arg(size))
                           .convertToFormat(QImage::Format_RGBA8888);
    QFile file(QStringLiteral(VELTRIN_RESOURCES_DIR "/icons/veltrin-%1.rgba").arg(size));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray raw = file.readAll();
    QCOMPARE(raw.size(), 4 * size * size);
    for (int y = 0; y < size; ++y) {
        const QByteArray row = raw.mid(4 * size * y, 4 * size);
        QCOMPARE(row, QByteArray(reinterpret_cast<const char *>(png.constScanLine(y)), 4 * size));
    }
}

QTEST_GUILESS_MAIN(TestResources)
#include "tst_resources.moc"
