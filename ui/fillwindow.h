#ifndef VELTRIN_FILLWINDOW_H
#define VELTRIN_FILLWINDOW_H

#include <QWidget>

class ChainHasher;
class PasswordWidget;

// The window a browser's fill request opens: it names the page that asked,
// takes the phrase twice and the site, and hands the derived password on
// without ever showing it. Return fills; Escape or closing the window
// cancels. Either ends the window's one request.
class FillWindow : public QWidget
{
    Q_OBJECT

public:
    // origin as the page's address shows it; site is what the Web Site
    // field starts with.
    FillWindow(const QString &origin, bool secure, const QString &site, QWidget *parent = nullptr);
    ~FillWindow() override;

signals:
    // The receiver sends the password on at once: the text is wiped as soon
    // as the signal returns.
    void passwordReady(const QString &password);
    void cancelled();

public slots:
    void slotFill();
    void slotCancel();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    PasswordWidget *masterField;
    PasswordWidget *confirmField;
    PasswordWidget *siteField;
    ChainHasher *hasher = nullptr;
    bool answered = false;
};

#endif
