// The yardstick for the window's start-up: a Qt window showing one label,
// nothing else. bench/startup_instructions.sh counts both.

#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QLabel label(QStringLiteral("Veltrin Password Generator"));
    label.show();
    return application.exec();
}
