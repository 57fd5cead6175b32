/*
 * Shapes messages for stderr: printable escapes control characters, and asDiagnostic normalises
 * the first letter and the closing full stop.
 */
#include "printable.h"

#include <QString>

std::string printable(const std::string &message)
{
    const QString text = QString::fromUtf8(message.data(), int(message.size()));
    QString shown;
    for (const QChar c : text) {
        // ESC becomes \x1b and a line feed \x0a; controls from U+0080 up get four hex digits.
        if (c.category() != QChar::Other_Control)
            shown += c;
        else if (c.unicode() < 0x80)
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return shown.toStdString();
}

std::string asDiagnostic(const std::string &message)
{
    std::string shown = message;
    // "Cannot open" becomes "cannot open", while "SITE is empty" keeps its capitals.
    if (shown.size() >= 2 && shown[0] >= 'A' && shown[0] <= 'Z' && !(shown[1] >= 'A' && shown[1] <= 'Z'))
        shown[0] = char(shown[0] - 'A' + 'a');
    if (!shown.empty() && shown.back() == '.')
        shown.pop_back();
    return shown;
}
