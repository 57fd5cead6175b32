#include "secretselection.h"

#include "clipboardhints.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>

SecretSelection::SecretSelection(QLineEdit *entry)
    : QObject(entry)
    , entry(entry)
    , selectionFromEntry(false)
{
    connect(QGuiApplication::clipboard(), SIGNAL(selectionChanged()), this, SLOT(slotSelectionChanged()));
    connect(entry, SIGNAL(textChanged(QString)), this, SLOT(slotEntryChanged()));
}

void SecretSelection::slotSelectionChanged()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    selectionFromEntry = false;
    // Only what this program put there is read: asking another owner would
    // mean a round trip through the display server.
    if (!clipboard->ownsSelection())
        return;
    const QMimeData *data = clipboard->mimeData(QClipboard::Selection);
    const QString selected = entry->selectedText();
    if (!data || selected.isEmpty() || data->text() != selected)
        return;
    selectionFromEntry = true;
    // The entry put plain text there; replacing it re-enters this slot once,
    // with the hints in place.
    const QVector<ClipboardHint> hints = clipboardSecrecyHints(currentClipboardPlatform(), selected);
    if (!hints.isEmpty() && !data->hasFormat(hints.first().format))
        clipboard->setMimeData(secretMimeData(selected), QClipboard::Selection);
}

void SecretSelection::slotEntryChanged()
{
    // Whatever the entry shows now, the selected password is no longer shown.
    if (!selectionFromEntry)
        return;
    selectionFromEntry = false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (clipboard->ownsSelection())
        clipboard->clear(QClipboard::Selection);
}
