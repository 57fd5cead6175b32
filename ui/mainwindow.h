#ifndef VELTRIN_MAINWINDOW_H
#define VELTRIN_MAINWINDOW_H

#include <QWidget>

class ChainHasher;
class PasswordWidget;

// The program's only window: the phrase pair, the site, and the password,
// shown for ten seconds or put on the clipboard.
class MainWindow : public QWidget
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

public slots:
    void slotGenerate();
    void slotGenerateCopy();

private slots:
    void slotAbout();
    void slotAboutQt();
    void slotClearAll();
    void slotExit();

private:
    bool checkPhrases();
    void showMessage(const QString &message);
    void fitPasswordField();

    PasswordWidget *masterField;
    PasswordWidget *confirmField;
    PasswordWidget *siteField;
    PasswordWidget *passwordField;
    ChainHasher *hasher;
};

#endif
