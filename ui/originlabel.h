#ifndef VELTRIN_ORIGINLABEL_H
#define VELTRIN_ORIGINLABEL_H

#include <QLabel>

// The fill window's line naming the page that asked: the origin with its
// registrable domain (what the password depends on) in bold, elided in the
// middle to the width the label gets, so that the end of the host always
// shows however long the host is. A screen reader hears the whole origin.
class OriginLabel : public QLabel
{
    Q_OBJECT

public:
    // domain is the end of origin's host; anywhere else it is not emphasised.
    OriginLabel(const QString &origin, const QString &domain, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showElided();

    // origin == head + domain + tail
    QString head;
    QString domain;
    QString tail;
};

// origin as a window title shows it: at most about 64 characters, the start
// and the end (domain and port) kept whole, the middle elided.
QString elidedOriginTitle(const QString &origin, const QString &domain);

#endif
