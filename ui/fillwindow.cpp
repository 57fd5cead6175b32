#include "fillwindow.h"

#include "chainhasher.h"
#include "messagetip.h"
#include "originlabel.h"
#include "passwordwidget.h"
#include "phrasecheck.h"
#include "phrasepair.h"
#include "secretwipe.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

FillWindow::FillWindow(const QString &origin, bool secure, const QString &site, QWidget *parent)
    : QWidget(parent)
{
    // The title names the page too: the taskbar and the window switcher show
    // which page is asking. Kept short, so that its end, the part of the host
    // the password depends on, is not cut off.
    setWindowTitle(QStringLiteral("Veltrin: fill ") + elidedOriginTitle(origin, site)
                   + (secure ? QString() : QStringLiteral(" (not secure)")));
    setAccessibleName(QStringLiteral("Veltrin: fill the password of ") + origin);

    QLabel *intro = new QLabel(QStringLiteral("The password goes into the focused password field of:"));
    OriginLabel *originLabel = new OriginLabel(origin, site);
    originLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    originLabel->setObjectName(QStringLiteral("origin"));
    QLabel *warning = new QLabel(QStringLiteral("Not secure: this page is not encrypted (http)"));
    warning->setObjectName(QStringLiteral("notSecure"));
    warning->setVisible(!secure);

    const PhrasePair phrases = makePhrasePair();
    masterField = phrases.masterField;
    confirmField = phrases.confirmField;
    siteField = new PasswordWidget(QStringLiteral("Web Site"), false, 0);
    siteField->setText(site);
    // Ctrl+Return copies in the main window; here nothing goes to the
    // clipboard, so only Return asks.
    for (PasswordWidget *field : {masterField, confirmField, siteField})
        connect(field, SIGNAL(pressedEnter()), this, SLOT(slotFill()));

    QPushButton *fillButton = new QPushButton(QStringLiteral("Fill"));
    // Return, not Enter: the keypad's Enter does nothing in the fields.
    fillButton->setToolTip(QStringLiteral("Return"));
    QPushButton *cancelButton = new QPushButton(QStringLiteral("Cancel"));
    cancelButton->setToolTip(QStringLiteral("Esc"));
    connect(fillButton, SIGNAL(clicked()), this, SLOT(slotFill()));
    connect(cancelButton, SIGNAL(clicked()), this, SLOT(slotCancel()));

    QHBoxLayout *buttonRow = new QHBoxLayout;
    buttonRow->addWidget(fillButton);
    buttonRow->addWidget(cancelButton);

    QVBoxLayout *layout = new QVBoxLayout;
    layout->addWidget(intro);
    layout->addWidget(originLabel);
    layout->addWidget(warning);
    layout->addWidget(masterField);
    layout->addWidget(confirmField);
    layout->addWidget(siteField);
    layout->addLayout(buttonRow);
    layout->addStretch(0);
    setLayout(layout);

    // The phrase is what the user types first.
    masterField->findChild<QLineEdit *>()->setFocus();
}

FillWindow::~FillWindow()
{
    delete hasher;
}

void FillWindow::slotFill()
{
    if (answered)
        return;
    const QString problem = phrasePairProblem(masterField->text(), confirmField->text());
    if (!problem.isEmpty()) {
        QWidget *origin = qobject_cast<QWidget *>(sender());
        showMessageTip(origin ? origin : this, problem);
        return;
    }
    answered = true;
    // Built at the one fill rather than at start, which the user waits for.
    if (hasher == nullptr)
        hasher = new ChainHasher;
    QString password = hasher->generate(masterField->text(), siteField->text());
    masterField->setText(QString());
    confirmField->setText(QString());
    emit passwordReady(password);
    // The only copy this window made; data() detaches, so nothing shared is touched.
    wipeSecret(password.data(), size_t(password.size()) * sizeof(QChar));
    close();
}

void FillWindow::slotCancel()
{
    if (answered)
        return;
    answered = true;
    masterField->setText(QString());
    confirmField->setText(QString());
    emit cancelled();
    close();
}

void FillWindow::closeEvent(QCloseEvent *event)
{
    slotCancel();
    event->accept();
}

void FillWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        slotCancel();
        return;
    }
    QWidget::keyPressEvent(event);
}
