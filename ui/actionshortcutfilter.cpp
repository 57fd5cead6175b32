/*
 * Answers an entry's shortcut-override query for each key: when any enabled action of the window
 * is bound to the pressed key, the event is ignored so the shortcut fires instead of the entry's
 * own binding.
 */
#include "actionshortcutfilter.h"

#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>

ActionShortcutFilter::ActionShortcutFilter(QWidget *window)
    : QObject(window)
    , window(window)
{
}

bool ActionShortcutFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    const QKeyEvent *key = static_cast<QKeyEvent *>(event);
    // The keypad flag is dropped, so a key pressed on the keypad compares equal to a shortcut
    // bound without it.
    const QKeySequence pressed(int(key->modifiers() & ~Qt::KeypadModifier) | key->key());
    for (const QAction *action : window->findChildren<QAction *>()) {
        if (action->isEnabled() && action->shortcuts().contains(pressed)) {
            // Not overridden: the key goes on to the shortcut, not to the entry.
            event->ignore();
            return true;
        }
    }
    // Not consumed: the entry handles the override as it would unfiltered.
    return false;
}
