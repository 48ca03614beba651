#include "lookup/constants.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QString::fromUtf8(APP_NAME));
    window.resize(1100, 760);
    window.show();
    return app.exec();
}
