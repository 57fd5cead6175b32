#ifndef VELTRIN_FOCUSWAIT_H
#define VELTRIN_FOCUSWAIT_H

#include <QObject>
#include <QTimer>

class QWidget;

// Waits a moment for a newly shown window to get the keyboard focus, as the
// window system reports it to the toolkit, and says whether it did. A window
// system may refuse (a Wayland compositor's focus-stealing prevention), and
// the keys then still go wherever they went.
class FocusWait : public QObject
{
    Q_OBJECT

public:
    // Starts waiting for window, shown already, for up to waitMs.
    FocusWait(QWidget *window, int waitMs);

signals:
    // Once: true when the window got the focus in time.
    void settled(bool focusTaken);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void slotSettle();

private:
    QWidget *window;
    QTimer timer;
    bool done = false;
};

#endif
