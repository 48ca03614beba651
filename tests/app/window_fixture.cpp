#include "window_fixture.h"

#include "app/startup.h"

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <QTextEdit>

void WindowTest::SetUp() {
    ASSERT_TRUE(home_.isValid());
    saved_data_home_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(home_.filePath(QStringLiteral("data"))));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       home_.filePath(QStringLiteral("config")));
    set_application_identity();
}

void WindowTest::TearDown() {
    if (saved_data_home_.isNull()) {
        qunsetenv("XDG_DATA_HOME");
    } else {
        qputenv("XDG_DATA_HOME", saved_data_home_);
    }
}

QString WindowTest::data_dir() const {
    return home_.filePath(QStringLiteral("data/ZemraSoftware/ZemraPhoneLookup"));
}

QSettings WindowTest::settings_store() {
    return QSettings(QStringLiteral("ZemraSoftware"), QStringLiteral("Carvane"));
}

QString WindowTest::settings_file() const {
    return home_.filePath(QStringLiteral("config/ZemraSoftware/Carvane.conf"));
}

std::unique_ptr<MainWindow> WindowTest::open_window() {
    auto window = std::make_unique<MainWindow>();
    window->show();
    return window;
}

bool WindowTest::wait_for_database(MainWindow& window) {
    return QTest::qWaitFor([&] { return !window.db().operation(); }, 120000);
}

QStringList WindowTest::log_lines(const MainWindow& window) {
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d  "));
    QStringList lines =
        part<QTextEdit>(window, "log_edit")->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& line : lines) {
        EXPECT_TRUE(stamp.match(line).hasMatch()) << line.toStdString();
        line.remove(stamp);
    }
    return lines;
}

ScreenLook::ScreenLook(const QSize& available) : font_(QApplication::font()) {
    apply_look(*qApp, available);
}

ScreenLook::~ScreenLook() {
    qApp->setStyleSheet(QString());
    QApplication::setFont(font_);
}

QSize sized_for(const MainWindow& window, const QSize& available, const QSize& size) {
    return size.isEmpty() ? window_placement(QRect(QPoint(0, 0), available), window.minimumSize()).size()
                          : size;
}

QList<QWidget*> parts(const QObject& window, std::initializer_list<const char*> names) {
    QList<QWidget*> found;
    for (const char* name : names)
        found << part<QWidget>(window, name);
    return found;
}
