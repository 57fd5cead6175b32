#ifndef VELTRIN_CAPSLOCKWARNING_H
#define VELTRIN_CAPSLOCKWARNING_H

#include <QObject>

class QAction;
class QLineEdit;

// With Caps Lock on, a phrase typed twice gives two equal, wrong phrases and
// a password that works nowhere. While the entry has the focus and Caps Lock
// is on, a warning icon shows inside the entry (tool tip "Caps Lock is on"),
// in room the entry already has, so nothing around it moves; assistive
// technology hears it once, when it appears. It goes when Caps Lock goes off
// or the entry loses the focus. Where the window system cannot tell, the
// warning stays as it was.
class CapsLockWarning : public QObject
{
    Q_OBJECT

public:
    // Becomes a child of entry.
    explicit CapsLockWarning(QLineEdit *entry);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void show(bool on);

    QLineEdit *entry;
    QAction *warning;
};

#endif
