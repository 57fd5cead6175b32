#ifndef VELTRIN_WIDGETPROBE_H
#define VELTRIN_WIDGETPROBE_H

#include "passwordwidget.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QLabel>
#include <QLineEdit>

// Reaches the parts of a PasswordWidget that a user sees.
namespace WidgetProbe {

inline QLineEdit *entry(const PasswordWidget *field)
{
    return field->findChild<QLineEdit *>();
}

inline QLabel *caption(const PasswordWidget *field)
{
    for (QLabel *label : field->findChildren<QLabel *>()) {
        if (label->buddy())
            return label;
    }
    return nullptr;
}

inline QString counterText(const PasswordWidget *field)
{
    for (QLabel *label : field->findChildren<QLabel *>()) {
        if (!label->buddy())
            return label->text();
    }
    return QString();
}

// The field of a window that shows this caption.
inline PasswordWidget *fieldCaptioned(const QWidget *window, const QString &captionText)
{
    for (PasswordWidget *candidate : window->findChildren<PasswordWidget *>()) {
        if (caption(candidate)->text() == captionText)
            return candidate;
    }
    return nullptr;
}

// The Caps Lock warning an entry carries, if any.
inline QAction *capsLockWarningOf(const QLineEdit *entry)
{
    for (QAction *action : entry->actions()) {
        if (action->toolTip() == QStringLiteral("Caps Lock is on"))
            return action;
    }
    return nullptr;
}

// The object timers the field has running.
inline QList<QAbstractEventDispatcher::TimerInfo> timers(PasswordWidget *field)
{
    return QAbstractEventDispatcher::instance()->registeredTimers(field);
}

} // namespace WidgetProbe

#endif
