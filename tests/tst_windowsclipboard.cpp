/*
 * Checks what the system clipboard holds after a password is copied, reading it through the
 * Windows API as any other program would. Each data row names a source and a format with its
 * expected bytes. The source is either the window's "Generate and copy" button or a veltrin-cli
 * process run with --copy=60. The formats are the password as UTF-16 text and three registered
 * formats that clipboard history, the cloud clipboard and monitors look for. init() first
 * overwrites the clipboard with other text and then performs the row's copy, so a stale copy
 * cannot pass. The window is built and filled once in initTestCase() and shared by every row.
 */
#include "knownpasswords.h"
#include "mainwindow.h"
#include "passwordwidget.h"
#include "programwait.h"
#include "widgetprobe.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <windows.h>

using namespace WidgetProbe;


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
            // OpenClipboard fails while another window has the clipboard open. It is retried up to
            // 50 times, 20 ms apart (about one second), before isOpen() reports false.
            opened = OpenClipboard(nullptr);
            if (!opened)
                Sleep(20);
        }
    }
    // The clipboard stays unavailable to every other program until it is closed, so the destructor
    // closes it, but only if this object opened it.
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
        // The copy takes the whole block as GlobalSize reports it, terminator included, so each
        // row compares every stored byte exactly.
        const auto *bytes = static_cast<const char *>(GlobalLock(handle));
        const QByteArray copy(bytes, int(GlobalSize(handle)));
        GlobalUnlock(handle);
        return copy;
    }

private:
    bool opened = false;
};

// The value's four bytes in this machine's byte order, as a DWORD is stored. Example: dword(0)
// gives four zero bytes.
QByteArray dword(quint32 value)
{
    return QByteArray(reinterpret_cast<const char *>(&value), sizeof value);
}

// Example: "ab" becomes 6 bytes: two UTF-16 units and the null unit that ends the text.
QByteArray unicodeText(const char *latin1)
{
    const QString text = QString::fromLatin1(latin1);
    // CF_UNICODETEXT ends with a null character.
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), (text.size() + 1) * 2);
}

} // namespace

enum class CopySource { Window, Cli };
Q_DECLARE_METATYPE(CopySource)

class TestWindowsClipboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void copiedFormats_data();
    void copiedFormats();

private:
    MainWindow *window = nullptr;
    QPushButton *copyButton = nullptr;
    QProcess cli;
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
            // Every field is checked against every caption. The master phrase and its confirmation
            // both get "correct horse", and the site field gets "example.com".
            if (caption(field)->text() == captions.at(i))
                QTest::keyClicks(entry(field), texts.at(i));
        }
    }
    for (QPushButton *button : window->findChildren<QPushButton *>()) {
        // The button is found by its label; initTestCase fails if no button has that label.
        if (button->text() == QStringLiteral("Generate and copy"))
            copyButton = button;
    }
    QVERIFY(copyButton);
}

void TestWindowsClipboard::cleanupTestCase()
{
    delete window;
}

void TestWindowsClipboard::init()
{
    // Whatever held the clipboard before is gone from it.
    QGuiApplication::clipboard()->setText(QStringLiteral("held before"));
    // init() reads the row's data as well, so the copy has already happened when copiedFormats()
    // reads the clipboard.
    QFETCH(CopySource, source);
    if (source == CopySource::Window) {
        QTest::mouseClick(copyButton, Qt::LeftButton);
        return;
    }
    // veltrin-cli holds the clipboard from a process of its own, so the
    // formats are rendered across processes, as for any other reader.
    cli.start(QStringLiteral(VELTRIN_CLI_PATH),
              {QStringLiteral("--stdin"), QStringLiteral("--copy=60"), QStringLiteral("example.com")});
    // startProblem and waitForStandardError return an empty array when all went well and a reason
    // otherwise. said collects the CLI's standard error for the failure message.
    const QByteArray started = startProblem(cli);
    QVERIFY2(started.isEmpty(), started.constData());
    cli.write("correct horse\n");
    cli.closeWriteChannel();
    QByteArray said;
    // Waits until the CLI reports the copy on standard error. The process is not waited for here;
    // cleanup() kills it if it is still running.
    const QByteArray problem = waitForStandardError(cli, "copied the password", said);
    QVERIFY2(problem.isEmpty(), (problem + '\n' + said).constData());
}

void TestWindowsClipboard::cleanup()
{
    // Only CLI rows start the process. After a window row it is NotRunning, so nothing is done.
    if (cli.state() != QProcess::NotRunning) {
        cli.kill();
        cli.waitForFinished(programWaitMs);
    }
}

void TestWindowsClipboard::copiedFormats_data()
{
    QTest::addColumn<CopySource>("source");
    QTest::addColumn<QString>("formatName");  // empty for CF_UNICODETEXT
    QTest::addColumn<QByteArray>("value");

    const QList<QPair<CopySource, const char *>> sources{{CopySource::Window, "window"},
                                                          {CopySource::Cli, "veltrin-cli --copy"}};
    for (const auto &source : sources) {
        QTest::addRow("%s: password as Unicode text", source.second)
            << source.first << QString() << unicodeText(correctHorsePassword);
        // The formats that Windows' clipboard history, its cloud clipboard
        // and clipboard monitors look for before they keep a copy.
        QTest::addRow("%s: excluded from monitor processing", source.second)
            << source.first << QStringLiteral("ExcludeClipboardContentFromMonitorProcessing") << QByteArray("1");
        QTest::addRow("%s: kept out of clipboard history", source.second)
            << source.first << QStringLiteral("CanIncludeInClipboardHistory") << dword(0);
        QTest::addRow("%s: not uploaded to the cloud clipboard", source.second)
            << source.first << QStringLiteral("CanUploadToCloudClipboard") << dword(0);
    }
}

void TestWindowsClipboard::copiedFormats()
{
    QFETCH(QString, formatName);
    QFETCH(QByteArray, value);

    // RegisterClipboardFormatW returns the same id for a name already registered in the session,
    // so this finds the format the copying program registered. A return of 0 means the call
    // failed.
    const UINT format = formatName.isEmpty()
        ? UINT(CF_UNICODETEXT)
        : RegisterClipboardFormatW(reinterpret_cast<const wchar_t *>(formatName.utf16()));
    QVERIFY(format != 0);
    const NativeClipboard clipboard;
    QVERIFY(clipboard.isOpen());
    // Checks that the format exists before reading it, and names the format in the message, so a
    // missing format is told apart from wrong bytes.
    QVERIFY2(IsClipboardFormatAvailable(format), qPrintable(formatName));
    QCOMPARE(clipboard.data(format), value);
}

QTEST_MAIN(TestWindowsClipboard)
#include "tst_windowsclipboard.moc"
