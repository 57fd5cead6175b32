#include "capslockwarning.h"

#include "capslock.h"

#include <QAccessible>
#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>

namespace {

const char warningText[] = "Caps Lock is on";

} // namespace

CapsLockWarning::CapsLockWarning(QLineEdit *entry)
    : QObject(entry)
    , entry(entry)
    , warning(new QAction(entry))
{
    warning->setToolTip(QString::fromLatin1(warningText));
    // The entry shows the button it makes for an action whatever the
    // action's own visibility, and hides it only when that changes: the
    // action is hidden once it is there.
    entry->addAction(warning, QLineEdit::TrailingPosition);
    warning->setVisible(false);
    entry->installEventFilter(this);
}

bool CapsLockWarning::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
        show(capsLockState(nullptr) == CapsLockState::On);
        break;
    case QEvent::FocusOut:
        show(false);
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // Caps Lock's own press and release come here too; on Wayland the
        // release is the first event that carries the new state.
        if (entry->hasFocus()) {
            const CapsLockState state = capsLockState(static_cast<QKeyEvent *>(event));
            if (state != CapsLockState::Unknown)
                show(state == CapsLockState::On);
        }
        break;
    default:
        break;
    }
    return false;
}

void CapsLockWarning::show(bool on)
{
    if (warning->isVisible() == on)
        return;
    // Made when first needed: finding the style's icon searches the icon
    // theme, which would cost every start more than the rest of the window.
    if (on && warning->icon().isNull())
        warning->setIcon(entry->style()->standardIcon(QStyle::SP_MessageBoxWarning));
    warning->setVisible(on);
    // The icon takes its room from the text, but the entry scrolls its text
    // anew only as it paints: until then the caret and the last characters
    // would stay under the icon and beside it.
    entry->update();
    // Assistive technology learns of the icon, which is no widget of its
    // own, as the entry's description, set once as it appears; the alert is
    // the toolkit's event for a warning that comes up.
    entry->setAccessibleDescription(on ? QString::fromLatin1(warningText) : QString());
    if (on) {
        QAccessibleEvent alert(entry, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}
