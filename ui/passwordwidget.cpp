#include "passwordwidget.h"

#include "capslockwarning.h"
#include "messagetip.h"
#include "pasteuptonul.h"
#include "secretselection.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QtMath>
#include <QVBoxLayout>

namespace {

// Room for five digits, measured the way the counter measures its text, so
// the entry keeps its width as the count grows. Every digit is measured as
// five of it: a digit's own advance does not tell which text is widest once
// it is rounded (Windows' fonts differ by a pixel). A label without margin,
// indent or frame, as the counter is, is as wide as its one line's bounding
// rectangle, which is measured here directly: a label's size hint lays its
// text out three times.
// The fields' counters share a font as a rule, so a font is measured once.
int counterWidth(const QLabel *counter)
{
    static QString measuredFont;
    static int measuredWidth = 0;
    const QString font = counter->font().key();
    if (font == measuredFont)
        return measuredWidth;
    const QFontMetrics metrics(counter->font());
    const QRect room(0, 0, 2000, 2000);
    int widest = 0;
    for (char digit = '0'; digit <= '9'; ++digit)
        widest = qMax(widest, metrics.boundingRect(room, int(counter->alignment()), QString(5, QLatin1Char(digit))).width());
    measuredFont = font;
    measuredWidth = widest;
    return widest;
}

} // namespace

PasswordWidget::PasswordWidget(const QString &caption, bool hidden, int clearTimeout, QWidget *parent)
    : QWidget(parent)
    , counterName(caption + QStringLiteral(" length"))
    , clearTimeout(clearTimeout)
    , clearTimerId(0)
{
    QLabel *captionLabel = new QLabel(caption);
    lineEdit = new QLineEdit;
    lengthLabel = new QLabel(QStringLiteral("0"));
    lengthLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lengthLabel->setMinimumWidth(counterWidth(lengthLabel));
    captionLabel->setBuddy(lineEdit);
    if (hidden)
        lineEdit->setEchoMode(QLineEdit::Password);

    // The counter is rewritten before the countdown restarts.
    connect(lineEdit, SIGNAL(textChanged(QString)), this, SLOT(slotWriteLength()));
    if (clearTimeout != 0)
        connect(lineEdit, SIGNAL(textChanged(QString)), this, SLOT(slotStartClearTimer()));
    // The entry has neither validator nor mask: a rejection means the entry
    // was full and cut what came in.
    connect(lineEdit, SIGNAL(inputRejected()), this, SLOT(slotReportCutInput()));
    new PasteUpToNul(lineEdit);
    slotWriteLength();  // the counter's accessible name, from the start

    QHBoxLayout *entryRow = new QHBoxLayout;
    entryRow->addWidget(lineEdit);
    entryRow->addWidget(lengthLabel);

    QVBoxLayout *layout = new QVBoxLayout;
    layout->addWidget(captionLabel);
    layout->addLayout(entryRow);
    layout->setContentsMargins(0, 0, 0, 0);
    setLayout(layout);
}

PasswordWidget::~PasswordWidget() = default;

QString PasswordWidget::text() const
{
    return lineEdit->text();
}

void PasswordWidget::setText(const QString &text)
{
    lineEdit->setText(text);
    // The line edit leaves the cursor at the end, scrolled there when the
    // text is wider than the entry, and a password read off the screen
    // would lose its beginning.
    if (writesFromStart)
        lineEdit->setCursorPosition(0);
}

void PasswordWidget::setPlaceholderText(const QString &text)
{
    lineEdit->setPlaceholderText(text);
}

void PasswordWidget::stopClearTimer()
{
    if (clearTimerId != 0) {
        killTimer(clearTimerId);
        clearTimerId = 0;
    }
}

void PasswordWidget::focusEntry()
{
    lineEdit->setFocus();
}

void PasswordWidget::keepSelectionSecret()
{
    new SecretSelection(lineEdit);
}

void PasswordWidget::warnOfCapsLock()
{
    new CapsLockWarning(lineEdit);
}

void PasswordWidget::showWrittenTextFromStart()
{
    writesFromStart = true;
}

void PasswordWidget::setMinimumTextWidth(qreal width)
{
    // The entry's own size hint is room for 17 'x' plus its frame, margins
    // and inner padding; the text needs those too, and one pixel for the
    // cursor and the font's overhanging bearings, as the entry adds them
    // before it decides that a text fits without scrolling.
    const QFontMetrics metrics(lineEdit->font());
    const int chrome = lineEdit->sizeHint().width() - 17 * metrics.horizontalAdvance(QLatin1Char('x'));
    const int overhang = qMax(0, -metrics.minLeftBearing()) + qMax(0, -metrics.minRightBearing());
    const int needed = chrome + qCeil(width) + 1 + overhang;
    lineEdit->setMinimumWidth(qMax(lineEdit->minimumWidth(), needed));
}

QFont PasswordWidget::entryFont() const
{
    return lineEdit->font();
}

void PasswordWidget::slotWriteLength()
{
    // UTF-16 code units: a character outside the BMP counts 2.
    const QString length = QString::number(lineEdit->text().size());
    lengthLabel->setText(length);
    // A screen reader would read the bare number.
    lengthLabel->setAccessibleName(counterName + QStringLiteral(": ") + length);
}

void PasswordWidget::slotStartClearTimer()
{
    stopClearTimer();
    if (clearTimeout != 0)
        clearTimerId = startTimer(clearTimeout);
}

void PasswordWidget::slotReportCutInput()
{
    // A phrase cut in silence would derive a password other than the one
    // the user means.
    showMessageTip(lineEdit, QStringLiteral("Only the first %1 characters were taken: the field holds no more")
                                 .arg(lineEdit->maxLength()));
}

void PasswordWidget::timerEvent(QTimerEvent *)
{
    // Emptying a non-empty entry restarts the countdown through textChanged;
    // stopping whatever is recorded afterwards makes the auto-clear fire once.
    lineEdit->clear();
    stopClearTimer();
    // clear() is undoable: Ctrl+Z would bring back what was just emptied
    // away. Setting the text that is already there changes nothing visible
    // and emits nothing, but drops the undo history with the text in it.
    lineEdit->setText(QString());
}

void PasswordWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return) {
        if (event->modifiers() & Qt::ControlModifier)
            emit pressedCtrlEnter();
        else
            emit pressedEnter();
        event->accept();
        return;
    }
    // The keypad's Enter and every other key travel on to the parent.
    QWidget::keyPressEvent(event);
}
