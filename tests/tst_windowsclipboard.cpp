#include "mainwindow.h"
#include "passwordwidget.h"
#include "widgetprobe.h"

#include <QPushButton>
#include <QtTest>

#include <windows.h>

using namespace WidgetProbe;

// "correct horse" for example.com, computed once with an independent Python
// model (hashlib.md5 and a hand-written walk over the published table rows).
static const char correctHorsePassword[] = "whyrulley-fai-96";

namespace {

// The clipboard as every other Windows program sees it: read through the
// Windows API, not through Qt.
class NativeClipboard
{
public:
    NativeClipboard()
    {
        // Another process may hold it for a moment.
        for (int attempt = 0; attempt < 50 && !opened; ++attempt) {
            opened = OpenClipboard(nullptr);
            if (!opened)
                Sleep(20);
        }
    }
    ~NativeClipboard()
    {
        if (opened)
            CloseClipboard();
    }
    NativeClipboard(const NativeClipboard &) = delete;
    NativeClipboard &operator=(const NativeClipboard &) = delete;

    bool isOpen() const { return opened; }

    // The bytes stored in a format; null when the clipboard lacks it.
    QByteArray data(UINT format) const
    {
        HANDLE handle = GetClipboardData(format);
        if (!handle)
            return QByteArray();
        const auto *bytes = static_cast<const char *>(GlobalLock(handle));
        const QByteArray copy(bytes, int(GlobalSize(handle)));
        GlobalUnlock(handle);
        return copy;
    }

private:
    bool opened = false;
};

QByteArray dword(quint32 value)
{
    return QByteArray(reinterpret_cast<const char *>(&value), sizeof value);
}

QByteArray unicodeText(const char *latin1)
{
    const QString text = QString::fromLatin1(latin1);
    // CF_UNICODETEXT ends with a null character.
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), (text.size() + 1) * 2);
}

} // namespace

class TestWindowsClipboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void copiedFormats_data();
    void copiedFormats();

private:
    MainWindow *window = nullptr;
};

void TestWindowsClipboard::initTestCase()
{
    window = new MainWindow(nullptr);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QStringList captions{QStringLiteral("Master phrase"), QStringLiteral("Confirm phrase"), QStringLiteral("Web Site")};
    const QStringList texts{QStringLiteral("correct horse"), QStringLiteral("correct horse"), QStringLiteral("example.com")};
    const QList<PasswordWidget *> fields = window->findChildren<PasswordWidget *>();
    for (int i = 0; i < captions.size(); ++i) {
        for (PasswordWidget *field : fields) {
            if (caption(field)->text() == captions.at(i))
                QTest::keyClicks(entry(field), texts.at(i));
        }
    }
    QPushButton *copyButton = nullptr;
    for (QPushButton *button : window->findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Generate and copy"))
            copyButton = button;
    }
    QVERIFY(copyButton);
    QTest::mouseClick(copyButton, Qt::LeftButton);
}

void TestWindowsClipboard::cleanupTestCase()
{
    delete window;
}

void TestWindowsClipboard::copiedFormats_data()
{
    QTest::addColumn<QString>("formatName");  // empty for CF_UNICODETEXT
    QTest::addColumn<QByteArray>("value");

    QTest::newRow("password as Unicode text") << QString() << unicodeText(correctHorsePassword);
    // The formats that Windows' clipboard history, its cloud clipboard and
    // clipboard monitors look for before they keep a copy.
    QTest::newRow("excluded from monitor processing")
        << QStringLiteral("ExcludeClipboardContentFromMonitorProcessing") << QByteArray("1");
    QTest::newRow("kept out of clipboard history") << QStringLiteral("CanIncludeInClipboardHistory") << dword(0);
    QTest::newRow("not uploaded to the cloud clipboard") << QStringLiteral("CanUploadToCloudClipboard") << dword(0);
}

void TestWindowsClipboard::copiedFormats()
{
    QFETCH(QString, formatName);
    QFETCH(QByteArray, value);

    const UINT format = formatName.isEmpty()
        ? UINT(CF_UNICODETEXT)
        : RegisterClipboardFormatW(reinterpret_cast<const wchar_t *>(formatName.utf16()));
    QVERIFY(format != 0);
    const NativeClipboard clipboard;
    QVERIFY(clipboard.isOpen());
    QVERIFY2(IsClipboardFormatAvailable(format), qPrintable(formatName));
    QCOMPARE(clipboard.data(format), value);
}

QTEST_MAIN(TestWindowsClipboard)
#include "tst_windowsclipboard.moc"
