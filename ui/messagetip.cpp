#include "messagetip.h"

#include <QAccessible>
#include <QApplication>
#include <QToolTip>
#include <QWidget>

void showMessageTip(QWidget *origin, const QString &message)
{
    QToolTip::showText(origin->mapToGlobal(QPoint(0, origin->height() / 2)), message);
    // The tip's label carries the message as its name.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (!widget->inherits("QTipLabel") || !widget->isVisible())
            continue;
        QAccessibleEvent alert(widget, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
#if !defined(Q_OS_WIN)
        // The bridge to the Linux accessibility bus drops alerts; it passes
        // on a shown object, which the toolkit leaves out for tool tips
        // because Windows screen readers already read those.
        QAccessibleEvent shown(widget, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
#endif
    }
}
