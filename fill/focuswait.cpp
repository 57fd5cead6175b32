#include "focuswait.h"

#include <QEvent>
#include <QWidget>

FocusWait::FocusWait(QWidget *window, int waitMs)
    : window(window)
{
    timer.setSingleShot(true);
    // Not a coarse timer, which may fire up to 5 % early: the page is told
    // the focus was refused only once the whole wait is over.
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, SIGNAL(timeout()), this, SLOT(slotSettle()));
    window->installEventFilter(this);
    timer.start(waitMs);
    // The answer goes out from the event loop, once the receiver listens.
    if (window->isActiveWindow())
        QTimer::singleShot(0, this, SLOT(slotSettle()));
}

bool FocusWait::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window && event->type() == QEvent::WindowActivate)
        slotSettle();
    return QObject::eventFilter(watched, event);
}

void FocusWait::slotSettle()
{
    if (done)
        return;
    done = true;
    timer.stop();
    window->removeEventFilter(this);
    emit settled(window->isActiveWindow());
}
