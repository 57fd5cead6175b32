#include "pasteuptonul.h"

#include "messagetip.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

QAction *PasteUpToNul::pasteAction(const QMenu *menu)
{
    // Named in Qt 6; in Qt 5 known by its text, in the toolkit's own words.
    const QString text = QCoreApplication::translate("QLineEdit", "&Paste");
    for (QAction *action : menu->actions()) {
        if (action->objectName() == QStringLiteral("edit-paste") || action->text().startsWith(text))
            return action;
    }
    return nullptr;
}

PasteUpToNul::PasteUpToNul(QLineEdit *entry)
    : QObject(entry)
    , entry(entry)
{
    entry->installEventFilter(this);
}

bool PasteUpToNul::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != entry || entry->isReadOnly())
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
        return static_cast<QKeyEvent *>(event)->matches(QKeySequence::Paste) && pasteCutAtNul(QClipboard::Clipboard);
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        const QPoint at = mouse->position().toPoint();
#else
        const QPoint at = mouse->pos();
#endif
        return mouse->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()
               && entry->rect().contains(at) && pasteCutAtNul(QClipboard::Selection);
    }
    case QEvent::ContextMenu: {
        // The entry's own menu, with its Paste sent through here.
        QMenu *menu = entry->createStandardContextMenu();
        if (QAction *paste = pasteAction(menu)) {
            disconnect(paste, SIGNAL(triggered(bool)), nullptr, nullptr);
            connect(paste, SIGNAL(triggered()), this, SLOT(slotPasteClipboard()));
        }
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    }
    default:
        return false;
    }
}

void PasteUpToNul::slotPasteClipboard()
{
    if (!pasteCutAtNul(QClipboard::Clipboard))
        entry->paste();
}

bool PasteUpToNul::pasteCutAtNul(QClipboard::Mode mode)
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(mode);
    if (data == nullptr)
        return false;
    // The toolkit may already have ended the text at the NUL, so the bytes
    // as offered are looked at too: under their MIME names, and under X11's
    // own, which alone comes without the toolkit's text conversion. One NUL
    // at the very end is C's terminator, which some programs send along; it
    // cuts nothing off.
    bool offeredWithNul = false;
    for (const char *format : {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain"}) {
        QByteArray offered = data->data(QString::fromLatin1(format));
        if (offered.endsWith('\0'))
            offered.chop(1);
        offeredWithNul = offeredWithNul || offered.contains('\0');
    }
    QString text = data->text();
    const bool terminated = text.endsWith(QChar(0));
    if (terminated)
        text.chop(1);
    const int nul = text.indexOf(QChar(0));
    const bool cut = nul >= 0 || offeredWithNul;
    if (!cut && !terminated)
        return false;
    if (nul >= 0)
        text.truncate(nul);
    if (mode == QClipboard::Selection)
        entry->deselect();
    entry->insert(text);
    if (cut)
        showMessageTip(entry, QStringLiteral("Only the text before a NUL character was taken: a phrase cannot hold one"));
    return true;
}
