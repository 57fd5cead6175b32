/*
 * Once installSecretTextMasking has run, every accessibility update passes through maskSecretText.
 * Text events from an entry in password-edit state are rebuilt with each UTF-16 unit masked,
 * keeping change position, length and cursor. Every other event passes unchanged. deliver briefly
 * removes the handler so the toolkit's own dispatch runs, then puts it back.
 */
#include "secrettextaccessibility.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QString>
#include <QVariant>

namespace {

QString masked(const QString &text)
{
    // What the entry itself shows, one mask character per UTF-16 unit, so
    // positions and lengths in the event stay right.
    return QString(text.size(), QChar(0x25CF));
}

void deliver(QAccessibleEvent *event)
{
    // The toolkit hands events to the platform only while no handler is
    // installed.
    const QAccessible::UpdateHandler self = QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    // Putting back whatever handler was installed keeps masking in place for later events.
    QAccessible::installUpdateHandler(self);
}

bool carriesText(QAccessible::Event type)
{
    // Only these four types are inspected; any other event goes out without its interface being
    // looked at.
    return type == QAccessible::TextInserted || type == QAccessible::TextRemoved
        || type == QAccessible::TextUpdated || type == QAccessible::ValueChanged;
}

void maskSecretText(QAccessibleEvent *event)
{
    QAccessibleInterface *entry = carriesText(event->type()) ? event->accessibleInterface() : nullptr;
    // An invalid interface, or one not flagged as a password edit, gets the original event
    // untouched.
    if (!entry || !entry->isValid() || !entry->state().passwordEdit) {
        deliver(event);
        return;
    }
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto *original = static_cast<QAccessibleTextInsertEvent *>(event);
        // Inserting "abc" at position 5 goes out as three mask characters at position 5.
        QAccessibleTextInsertEvent replacement(entry, original->changePosition(), masked(original->textInserted()));
        // The constructor takes no cursor, so it is copied from the original.
        replacement.setCursorPosition(original->cursorPosition());
        deliver(&replacement);
        break;
    }
    case QAccessible::TextRemoved: {
        const auto *original = static_cast<QAccessibleTextRemoveEvent *>(event);
        QAccessibleTextRemoveEvent replacement(entry, original->changePosition(), masked(original->textRemoved()));
        replacement.setCursorPosition(original->cursorPosition());
        deliver(&replacement);
        break;
    }
    case QAccessible::TextUpdated: {
        const auto *original = static_cast<QAccessibleTextUpdateEvent *>(event);
        // Both removed and inserted text are masked, each keeping its own length.
        QAccessibleTextUpdateEvent replacement(entry, original->changePosition(), masked(original->textRemoved()),
                                               masked(original->textInserted()));
        replacement.setCursorPosition(original->cursorPosition());
        deliver(&replacement);
        break;
    }
    default: {
        // A value change may carry the entry's text as its new value.
        const auto *original = static_cast<QAccessibleValueChangeEvent *>(event);
        const QVariant value = original->value();
        // Only a string value is masked; a value of any other type passes as it is.
        QAccessibleValueChangeEvent replacement(entry, value.userType() == QMetaType::QString ? QVariant(masked(value.toString())) : value);
        deliver(&replacement);
        break;
    }
    }
}

} // namespace

void installSecretTextMasking()
{
    QAccessible::installUpdateHandler(maskSecretText);
}
