#ifndef VELTRIN_WIDGETPROBE_H
#define VELTRIN_WIDGETPROBE_H

#include "passwordwidget.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRect>
#include <QWidget>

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

// Where an entry shows a trailing icon such as the Caps Lock warning: the
// square at its right end inside the frame, in the entry's coordinates.
inline QRect trailingIconArea(const QLineEdit *entry)
{
    const int frame = 3;
    const int side = entry->height() - 2 * frame;
    return QRect(entry->width() - frame - side, frame, side, side);
}

// Whether every pixel of a piece of an entry is the entry's empty ground.
inline bool onlyGround(const QImage &pixels, const QLineEdit *entry)
{
    const QRgb ground = entry->palette().color(QPalette::Base).rgb();
    const QImage image = pixels.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != ground)
                return false;
        }
    }
    return !image.isNull();
}

// The object timers the field has running.
inline QList<QAbstractEventDispatcher::TimerInfo> timers(PasswordWidget *field)
{
    return QAbstractEventDispatcher::instance()->registeredTimers(field);
}

} // namespace WidgetProbe

#endif
