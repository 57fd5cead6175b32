#ifndef VELTRIN_PASSWORDWIDGET_H
#define VELTRIN_PASSWORDWIDGET_H

#include <QWidget>

class QLabel;
class QLineEdit;

// A captioned single-line entry with a live length counter. It can hide what
// is typed, and can empty itself a fixed time after its text last changed.
// Return in the entry becomes pressedEnter, Ctrl+Return pressedCtrlEnter.
class PasswordWidget : public QWidget
{
    Q_OBJECT

public:
    PasswordWidget(const QString &caption, bool hidden, int clearTimeout, QWidget *parent = nullptr);
    ~PasswordWidget() override;

    QString text() const;
    void setText(const QString &text);
    void setPlaceholderText(const QString &text);
    void stopClearTimer();
    // Gives the entry the keyboard focus.
    void focusEntry();
    // For a field that shows a password: see SecretSelection.
    void keepSelectionSecret();
    // For a field that takes a master phrase: see CapsLockWarning.
    void warnOfCapsLock();
    // For a field that shows results: a text written with setText shows from
    // its first character, not scrolled to its end.
    void showWrittenTextFromStart();
    // Widens the entry, at least, so that a text this wide (in the entry's
    // font, in pixels) shows whole.
    void setMinimumTextWidth(qreal width);
    QFont entryFont() const;

signals:
    void pressedEnter();
    void pressedCtrlEnter();

public slots:
    void slotWriteLength();
    void slotStartClearTimer();

private slots:
    void slotReportCutInput();

protected:
    void timerEvent(QTimerEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLineEdit *lineEdit;
    QLabel *lengthLabel;
    QString counterName;  // what the counter counts, for assistive technology
    int clearTimeout;  // milliseconds; 0 never clears
    int clearTimerId;  // 0 while no countdown runs
    bool writesFromStart = false;
};

#endif
