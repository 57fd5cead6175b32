#include "clipboardkeeper.h"

#include "clipboardhints.h"

#include <QTimer>

namespace {

// Ticks a little more often than once a second, so the time left shown
// never skips a second, and the deadline is met within this margin.
const int tickMs = 250;

} // namespace

ClipboardKeeper::ClipboardKeeper(QClipboard *clipboard, QObject *parent)
    : QObject(parent)
    , clipboard(clipboard)
    , ticker(new QTimer(this))
{
    ticker->setInterval(tickMs);
    ticker->setTimerType(Qt::PreciseTimer);
    connect(ticker, SIGNAL(timeout()), this, SLOT(slotTick()));
    connect(clipboard, SIGNAL(changed(QClipboard::Mode)), this, SLOT(slotClipboardChanged(QClipboard::Mode)));
}

bool ClipboardKeeper::hold(const QString &secret, int seconds)
{
    clipboard->setMimeData(secretMimeData(secret), QClipboard::Clipboard);
    if (!clipboard->ownsClipboard())
        return false;
    deadline = QDeadlineTimer(qint64(seconds) * 1000, Qt::PreciseTimer);
    holding = true;
    ticker->start();
    return true;
}

bool ClipboardKeeper::release()
{
    const bool owned = holding && clipboard->ownsClipboard();
    holding = false;
    ticker->stop();
    if (owned)
        clipboard->clear(QClipboard::Clipboard);
    return owned;
}

int ClipboardKeeper::secondsLeft() const
{
    return int((deadline.remainingTime() + 999) / 1000);
}

void ClipboardKeeper::slotTick()
{
    if (!holding)
        return;
    // Also caught here in case the clipboard's change went unannounced.
    if (!clipboard->ownsClipboard()) {
        noticeTakeOver();
    } else if (deadline.hasExpired()) {
        release();
        emit expired();
    } else if (secondsLeft() != announcedSeconds) {
        announcedSeconds = secondsLeft();
        emit secondsLeftChanged(announcedSeconds);
    }
}

void ClipboardKeeper::slotClipboardChanged(QClipboard::Mode mode)
{
    // Our own copy announces itself here too; only a lost ownership counts.
    if (mode == QClipboard::Clipboard && holding && !clipboard->ownsClipboard())
        noticeTakeOver();
}

void ClipboardKeeper::noticeTakeOver()
{
    holding = false;
    ticker->stop();
    emit takenOver();
}
