#include "originlabel.h"

#include <QEvent>
#include <QFontMetrics>

namespace {

const QChar ellipsis(0x2026);
// The most of a long domain the line keeps when narrowed: the rest is elided.
const int domainMinimumCharacters = 16;
const int titleOriginCharacters = 64;

// Where domain ends origin's host: the whole host, or a whole-label suffix,
// followed by the end, a trailing dot or the port. -1 when it does not.
int domainStart(const QString &origin, const QString &domain)
{
    const int hostStart = origin.indexOf(QStringLiteral("://")) + 3;
    if (domain.isEmpty() || hostStart < 3)
        return -1;
    const int at = origin.lastIndexOf(domain);
    if (at < hostStart)
        return -1;
    const int end = at + domain.size();
    const bool endsHost = end == origin.size() || origin.at(end) == QLatin1Char(':')
                          || (origin.at(end) == QLatin1Char('.')
                              && (end + 1 == origin.size() || origin.at(end + 1) == QLatin1Char(':')));
    const bool startsLabel = at == hostStart || origin.at(at - 1) == QLatin1Char('.');
    return endsHost && startsLabel ? at : -1;
}

} // namespace

OriginLabel::OriginLabel(const QString &origin, const QString &domain, QWidget *parent)
    : QLabel(parent)
{
    const int at = domainStart(origin, domain);
    head = at < 0 ? origin : origin.left(at);
    this->domain = at < 0 ? QString() : domain;
    tail = at < 0 ? QString() : origin.mid(at + domain.size());
    // Markup of the window's own only: the host's text is escaped.
    setTextFormat(Qt::RichText);
    setAccessibleName(origin);
    showElided();
}

QSize OriginLabel::sizeHint() const
{
    QFont bold = font();
    bold.setBold(true);
    const int width = fontMetrics().horizontalAdvance(head + tail) + QFontMetrics(bold).horizontalAdvance(domain);
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right() + 2 * margin(), QLabel::sizeHint().height());
}

QSize OriginLabel::minimumSizeHint() const
{
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics plain = fontMetrics();
    const int domainWidth = qMin(QFontMetrics(bold).horizontalAdvance(domain),
                                 QFontMetrics(bold).averageCharWidth() * domainMinimumCharacters);
    const int width = plain.horizontalAdvance(QString(ellipsis) + tail) + domainWidth;
    const QMargins margins = contentsMargins();
    return QSize(qMin(width, sizeHint().width()) + margins.left() + margins.right() + 2 * margin(),
                 QLabel::minimumSizeHint().height());
}

void OriginLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        showElided();
}

void OriginLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    showElided();
}

void OriginLabel::showElided()
{
    QFont boldFont = font();
    boldFont.setBold(true);
    const QFontMetrics plain = fontMetrics();
    const QFontMetrics bold(boldFont);
    // A pixel or two to spare: the laid-out text measures fractions of a pixel
    // more than the metrics' whole pixels.
    const int width = contentsRect().width() - 2 * margin() - 2;
    const int endWidth = bold.horizontalAdvance(domain) + plain.horizontalAdvance(tail);
    QString shownHead = head;
    QString shownDomain = domain;
    if (plain.horizontalAdvance(head) + endWidth > width) {
        if (endWidth + plain.horizontalAdvance(ellipsis) <= width) {
            shownHead = plain.elidedText(head, Qt::ElideMiddle, width - endWidth);
        } else {
            // Even the domain is too wide: the scheme, the domain's two ends
            // and the port.
            shownHead = head.left(head.indexOf(QStringLiteral("://")) + 3) + ellipsis;
            shownDomain = bold.elidedText(domain, Qt::ElideMiddle,
                                          width - plain.horizontalAdvance(shownHead + tail));
        }
    }
    setText(shownHead.toHtmlEscaped() + (shownDomain.isEmpty() ? QString() : QStringLiteral("<b>") + shownDomain.toHtmlEscaped() + QStringLiteral("</b>"))
            + tail.toHtmlEscaped());
}

QString elidedOriginTitle(const QString &origin, const QString &domain)
{
    if (origin.size() <= titleOriginCharacters)
        return origin;
    const int hostStart = origin.indexOf(QStringLiteral("://")) + 3;
    const int at = domainStart(origin, domain);
    QString end = origin.right(qMax(titleOriginCharacters / 2, at < 0 ? 0 : int(origin.size()) - at));
    // A domain too long for a title keeps its two ends.
    if (end.size() > titleOriginCharacters - hostStart)
        end = end.left(titleOriginCharacters / 4) + ellipsis + end.right(titleOriginCharacters / 2);
    const int start = qMax(titleOriginCharacters - int(end.size()), hostStart);
    return origin.left(start) + ellipsis + end;
}
