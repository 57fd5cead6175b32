// The yardstick for the window's start-up: a window of plain Qt widgets, the
// same ones as Veltrin's and nothing of Veltrin's own: a menu bar with the
// same two menus, four labelled line edits (the last read-only) and two push
// buttons. bench/startup_counts.sh measures it beside veltrin.

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;

    QMenuBar *menuBar = new QMenuBar;
    QMenu *mainMenu = menuBar->addMenu(QStringLiteral("&Menu"));
    mainMenu->addAction(QStringLiteral("Cl&ear all"))->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    mainMenu->addSeparator();
    QAction *exitAction = mainMenu->addAction(QStringLiteral("E&xit"));
    exitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    QObject::connect(exitAction, SIGNAL(triggered()), &application, SLOT(quit()));
    QMenu *aboutMenu = menuBar->addMenu(QStringLiteral("&About"));
    aboutMenu->addAction(QStringLiteral("&About"));
    aboutMenu->addAction(QStringLiteral("About &Qt"));

    QVBoxLayout *layout = new QVBoxLayout;
    layout->setMenuBar(menuBar);
    const struct {
        const char *caption;
        bool readOnly;
    } fields[] = {{"Master phrase", false}, {"Confirm phrase", false}, {"Web Site", false}, {"Password", true}};
    for (const auto &field : fields) {
        QLabel *label = new QLabel(QString::fromLatin1(field.caption));
        QLineEdit *entry = new QLineEdit;
        entry->setReadOnly(field.readOnly);
        label->setBuddy(entry);
        layout->addWidget(label);
        layout->addWidget(entry);
    }
    QHBoxLayout *buttonRow = new QHBoxLayout;
    buttonRow->addWidget(new QPushButton(QStringLiteral("Generate")));
    buttonRow->addWidget(new QPushButton(QStringLiteral("Generate and copy")));
    layout->addLayout(buttonRow);
    layout->addStretch(0);
    window.setLayout(layout);

    window.show();
    return application.exec();
}
