#include "mainwindow.h"

#include "actionshortcutfilter.h"
#include "chainhasher.h"
#include "clipboardhints.h"
#include "messagetip.h"
#include "passwordwidget.h"
#include "phrasecheck.h"
#include "phrasepair.h"
#include "version.h"
#include "widestpassword.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtMath>

namespace {

const int passwordClearTimeout = 10000;  // ten seconds

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QWidget(parent)
{
    // Screen readers announce the window by this name when it gains focus;
    // the title stays the toolkit's.
    setAccessibleName(QStringLiteral("Veltrin Password Generator"));

    QMenuBar *menuBar = new QMenuBar;

    QMenu *mainMenu = new QMenu(QStringLiteral("&Menu"), menuBar);
    QAction *clearAllAction = mainMenu->addAction(QStringLiteral("Cl&ear all"));
    clearAllAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    connect(clearAllAction, SIGNAL(triggered()), this, SLOT(slotClearAll()));
    mainMenu->addSeparator();
    QAction *exitAction = mainMenu->addAction(QStringLiteral("E&xit"));
    exitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(exitAction, SIGNAL(triggered()), this, SLOT(slotExit()));

    QMenu *aboutMenu = new QMenu(QStringLiteral("&About"), menuBar);
    QAction *aboutAction = aboutMenu->addAction(QStringLiteral("&About"));
    connect(aboutAction, SIGNAL(triggered()), this, SLOT(slotAbout()));
    QAction *aboutQtAction = aboutMenu->addAction(QStringLiteral("About &Qt"));
    connect(aboutQtAction, SIGNAL(triggered()), this, SLOT(slotAboutQt()));

    menuBar->addMenu(mainMenu);
    menuBar->addMenu(aboutMenu);

    const PhrasePair phrases = makePhrasePair();
    masterField = phrases.masterField;
    confirmField = phrases.confirmField;
    siteField = new PasswordWidget(QStringLiteral("Web Site"), false, 0);
    passwordField = new PasswordWidget(QStringLiteral("Password"), false, passwordClearTimeout);
    passwordField->keepSelectionSecret();
    passwordField->showWrittenTextFromStart();

    for (PasswordWidget *field : {masterField, confirmField, siteField, passwordField}) {
        connect(field, SIGNAL(pressedEnter()), this, SLOT(slotGenerate()));
        connect(field, SIGNAL(pressedCtrlEnter()), this, SLOT(slotGenerateCopy()));
    }

    QPushButton *generateButton = new QPushButton(QStringLiteral("Generate"));
    // Return, not Enter: the keypad's Enter does nothing in the fields.
    generateButton->setToolTip(QStringLiteral("Return"));
    QPushButton *generateCopyButton = new QPushButton(QStringLiteral("Generate and copy"));
    generateCopyButton->setToolTip(QStringLiteral("Ctrl + Return"));
    connect(generateButton, SIGNAL(clicked()), this, SLOT(slotGenerate()));
    connect(generateCopyButton, SIGNAL(clicked()), this, SLOT(slotGenerateCopy()));

    QHBoxLayout *buttonRow = new QHBoxLayout;
    buttonRow->addWidget(generateButton);
    buttonRow->addWidget(generateCopyButton);

    QVBoxLayout *layout = new QVBoxLayout;
    layout->setMenuBar(menuBar);
    layout->addWidget(masterField);
    layout->addWidget(confirmField);
    layout->addWidget(siteField);
    layout->addWidget(passwordField);
    layout->addLayout(buttonRow);
    layout->addStretch(0);
    setLayout(layout);

    ActionShortcutFilter *shortcutFilter = new ActionShortcutFilter(this);
    for (QLineEdit *entry : findChildren<QLineEdit *>())
        entry->installEventFilter(shortcutFilter);

    hasher = new ChainHasher;
    fitPasswordField();
}

MainWindow::~MainWindow()
{
    delete hasher;
}

void MainWindow::slotGenerate()
{
    if (!checkPhrases())
        return;
    passwordField->setText(hasher->generate(masterField->text(), siteField->text()));
}

void MainWindow::slotGenerateCopy()
{
    if (!checkPhrases())
        return;
    const QString password = hasher->generate(masterField->text(), siteField->text());
    // One call, so the hints travel with the text they protect.
    QGuiApplication::clipboard()->setMimeData(secretMimeData(password), QClipboard::Clipboard);
    passwordField->setText(QStringLiteral("<Copied to clipboard>"));
    // After the write above, whose change started the countdown: the notice stays.
    passwordField->stopClearTimer();
}

void MainWindow::slotAbout()
{
    const QString version = QStringLiteral("%1.%2.%3").arg(VELTRIN_VERSION_MAJOR).arg(VELTRIN_VERSION_MINOR).arg(VELTRIN_VERSION_PATCH);
    QMessageBox::about(this, QStringLiteral("About"),
                       QStringLiteral("Veltrin Password Generator\nVersion: ") + version);
}

void MainWindow::slotAboutQt()
{
    QMessageBox::aboutQt(this, QString());
}

void MainWindow::slotClearAll()
{
    masterField->setText(QString());
    confirmField->setText(QString());
    siteField->setText(QString());
    passwordField->setText(QString());
    // What is typed next is most likely the phrase again: left in Web Site or
    // Password, it would show in clear text.
    masterField->focusEntry();
}

void MainWindow::slotExit()
{
    QCoreApplication::exit(0);
}

bool MainWindow::checkPhrases()
{
    const QString problem = phrasePairProblem(masterField->text(), confirmField->text());
    if (problem.isEmpty())
        return true;
    showMessage(problem);
    return false;
}

// The window opens wide enough for the widest password the table can spell in
// the field's font, so that no password shows only in part.
void MainWindow::fitPasswordField()
{
    const QFontMetricsF metrics(passwordField->entryFont());
    // Widths in quarter pixels, added up character by character, each rounded
    // up, so that the sum is at least the advances' own.
    const int unitsPerPixel = 4;
    const WidestPassword widest = widestPassword(hasher->fragmentChain(), [&metrics](QChar character) {
        return qCeil(metrics.horizontalAdvance(character) * unitsPerPixel);
    });
    QString widestText;
    hasher->numberToText(widestText, widest.value);
    // The text as the entry lays it out, kerning and all, may come out wider.
    passwordField->setMinimumTextWidth(qMax(metrics.horizontalAdvance(widestText), qreal(widest.width) / unitsPerPixel));
}

void MainWindow::showMessage(const QString &message)
{
    // A direct call of a generate slot has no sending widget; the window's own
    // left edge stands in for it.
    QWidget *origin = qobject_cast<QWidget *>(sender());
    if (!origin)
        origin = this;
    showMessageTip(origin, message);
}
