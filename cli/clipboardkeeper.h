#ifndef VELTRIN_CLIPBOARDKEEPER_H
#define VELTRIN_CLIPBOARDKEEPER_H

#include <QClipboard>
#include <QDeadlineTimer>
#include <QObject>

class QTimer;

// Holds a secret on the clipboard, marked with the "do not record" hints, for
// a limited time and then clears it. Once another program has taken the
// clipboard, the keeper is done and never clears that program's content.
class ClipboardKeeper : public QObject
{
    Q_OBJECT

public:
    explicit ClipboardKeeper(QClipboard *clipboard, QObject *parent = nullptr);

    // Puts the secret on the clipboard for the given time. False when the
    // clipboard could not be taken.
    bool hold(const QString &secret, int seconds);

    // Clears the clipboard if this keeper still owns it; true when it did.
    bool release();

signals:
    // Whenever the whole seconds left change while the secret is held.
    void secondsLeftChanged(int secondsLeft);
    // The time is up and the clipboard has been cleared.
    void expired();
    // Another program owns the clipboard now; nothing was cleared.
    void takenOver();

private slots:
    void slotTick();
    void slotClipboardChanged(QClipboard::Mode mode);

private:
    // Whole seconds until the clipboard is cleared, rounded up.
    int secondsLeft() const;
    void noticeTakeOver();

    QClipboard *clipboard;
    QTimer *ticker;
    QDeadlineTimer deadline;
    int announcedSeconds = -1;
    bool holding = false;
};

#endif
