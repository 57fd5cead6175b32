#ifndef VELTRIN_PASTEUPTONUL_H
#define VELTRIN_PASTEUPTONUL_H

#include <QClipboard>
#include <QObject>

class QAction;
class QLineEdit;
class QMenu;

// An entry holds no NUL character: what another program offers with one is
// pasted up to it, and the user is told so in a tool tip, as when a paste did
// not fit. A phrase cut without a word would derive a password other than
// the one meant, and veltrin-cli refuses such a phrase outright. Covers every
// way to paste: the paste keys, the context menu and, on X11, the middle click.
class PasteUpToNul : public QObject
{
    Q_OBJECT

public:
    // Becomes a child of entry.
    explicit PasteUpToNul(QLineEdit *entry);

    // The Paste entry of an entry's standard context menu; null if none.
    static QAction *pasteAction(const QMenu *menu);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void slotPasteClipboard();

private:
    // Pastes the text of the clipboard or selection; false when it holds no
    // NUL, so the entry's own paste can go ahead.
    bool pasteCutAtNul(QClipboard::Mode mode);

    QLineEdit *entry;
};

#endif
