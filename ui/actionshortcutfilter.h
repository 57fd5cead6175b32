#ifndef VELTRIN_ACTIONSHORTCUTFILTER_H
#define VELTRIN_ACTIONSHORTCUTFILTER_H

#include <QObject>

class QWidget;

// Under the desktop key scheme of X11 and Wayland a line edit claims keys
// such as Ctrl+E (end of line) before any shortcut sees them, so a window
// action bound to one never fires while an entry has the focus. Installed on
// the window's entries, this filter makes such an entry let go of a key that
// one of the window's enabled actions is bound to; the entry still gets every
// other key.
class ActionShortcutFilter : public QObject
{
    Q_OBJECT

public:
    // Becomes a child of window, whose actions (those of its menus included)
    // take precedence.
    explicit ActionShortcutFilter(QWidget *window);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *window;
};

#endif
