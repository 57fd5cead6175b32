#include "mainwindow.h"
#include "processhardening.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    hardenProcess("veltrin");
    QApplication application(argc, argv);
    MainWindow window(nullptr);
    window.show();
    return application.exec();
}
