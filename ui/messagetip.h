#ifndef VELTRIN_MESSAGETIP_H
#define VELTRIN_MESSAGETIP_H

class QString;
class QWidget;

// Shows message as a tool tip at origin's left edge, and has assistive
// technology announce it: a screen reader would otherwise not say why a
// request was refused.
void showMessageTip(QWidget *origin, const QString &message);

#endif
