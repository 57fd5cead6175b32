#ifndef VELTRIN_WINDOWACTIVATION_H
#define VELTRIN_WINDOWACTIVATION_H

class QWidget;

// Brings a shown top-level window to the front and asks the window system
// for the keyboard focus now: also where the toolkit still takes the window
// for active (it learns of a lost focus only a moment later), and, on X,
// where the toolkit's last known server time is older than the focus change
// that took the keyboard away, which the server would hold against it. The
// window system may still refuse (a Wayland compositor may).
void activateNow(QWidget *window);

#endif
