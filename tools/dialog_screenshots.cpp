// Grabs the database dialog and the help dialog to PNG files for the README:
//   QT_QPA_PLATFORM=offscreen dialog_screenshots <docs dir>
// The program's resources are taken from resources/; the window's data and settings live in a
// temporary folder so that a local database cache does not show up in the picture.
#include "app/main_window.h"
#include "app/startup.h"
#include "app/style.h"
#include "app/usage_dialog.h"
#include "database/database_dialog.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QSettings>
#include <QTemporaryDir>
#include <QTime>
#include <QTimer>

#include <cstdio>

namespace {

void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool grab(QWidget& widget, const QString& path) {
    widget.show();
    settle(200);
    const bool saved = widget.grab().save(path, "PNG");
    std::printf("%s %s\n", saved ? "wrote" : "failed to write", qPrintable(path));
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    prepare_high_dpi();
    QApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        std::fprintf(stderr, "usage: dialog_screenshots <docs dir>\n");
        return 2;
    }
    const QDir docs(app.arguments()[1]);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       home.filePath(QStringLiteral("config")));
    set_application_identity();
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setFont(application_font(QSize(1920, 1040)));
    app.setStyleSheet(QString::fromUtf8(STYLE));

    MainWindow window;
    window.show();
    for (QTime start = QTime::currentTime(); window.db_worker && start.msecsTo(QTime::currentTime()) < 60000;)
        settle(50);

    DatabaseDialog database_dialog(&window);
    UsageDialog help_dialog(&window, QStringLiteral(TRELLION_RESOURCES_DIR));
    const bool ok = grab(database_dialog, docs.filePath(QStringLiteral("database_dialog.png"))) &&
                    grab(help_dialog, docs.filePath(QStringLiteral("help_dialog.png")));
    database_dialog.close();
    help_dialog.close();
    window.close();
    settle(200);
    return ok ? 0 : 1;
}
