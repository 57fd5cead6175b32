#include "browserwindow.h"

// No browser names its window to a host here.
void keepOverBrowserWindow(QWidget *, const QStringList &)
{
}
