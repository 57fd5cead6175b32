#ifndef VELTRIN_SECRETSELECTION_H
#define VELTRIN_SECRETSELECTION_H

#include <QObject>

class QLineEdit;

// Selecting text in an entry makes it the primary selection on X11, the text
// a middle click pastes anywhere. For an entry that shows a password this
// keeps that copy from outliving the shown one: while this program owns the
// selection and it came from the entry, it carries the same "do not record"
// hints as a copied password, and it is dropped as soon as the entry's text
// changes: when it empties itself, is cleared, or shows something else.
// The clipboard proper is left alone.
class SecretSelection : public QObject
{
    Q_OBJECT

public:
    // Becomes a child of entry.
    explicit SecretSelection(QLineEdit *entry);

private slots:
    void slotSelectionChanged();
    void slotEntryChanged();

private:
    QLineEdit *entry;
    bool selectionFromEntry;  // the primary selection this program owns holds the entry's text
};

#endif
