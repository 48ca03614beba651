/*
 * Gives each window test its own settings and data folder, and puts back what it changed in the
 * environment or the registry afterwards. SetUp() must run before a window is opened, since the
 * window reads from these places; the helpers then open it, wait for its database and read its
 * log. ScreenLook and the free functions serve tests of size and style.
 */
#include "window_fixture.h"

#include "app/startup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTextEdit>

void WindowTest::SetUp() {
    ASSERT_TRUE(home_.isValid());
#ifdef _WIN32
    // Windows keeps the settings in the registry and the application data under %LOCALAPPDATA%,
    // which no variable moves: the user's settings are set aside for the test and put back after
    // it, and Qt's test mode gives the data folder a place of its own, emptied before and after.
    QStandardPaths::setTestModeEnabled(true);
    QSettings store = settings_store();
    for (const QString& key : store.allKeys())
        saved_settings_.append({key, store.value(key)});
    store.clear();
    set_application_identity();
    // Comes after test mode and the identity are set, because the path is built from both; earlier
    // it would name another folder.
    QDir(test_data_root()).removeRecursively();
#else
    // A null value records that the variable was not set, which TearDown() tells apart from an
    // empty one.
    saved_data_home_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(home_.filePath(QStringLiteral("data"))));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       home_.filePath(QStringLiteral("config")));
    set_application_identity();
#endif
}

void WindowTest::TearDown() {
#ifdef _WIN32
    // Done while test mode is still on, so the path is still the test's folder.
    QDir(test_data_root()).removeRecursively();
    QStandardPaths::setTestModeEnabled(false);
    QSettings store = settings_store();
    // Drops keys the test added, which writing the saved ones back would leave behind.
    store.clear();
    for (const auto& [key, value] : saved_settings_)
        store.setValue(key, value);
#else
    if (saved_data_home_.isNull()) {
        qunsetenv("XDG_DATA_HOME");
    } else {
        qputenv("XDG_DATA_HOME", saved_data_home_);
    }
#endif
}

#ifdef _WIN32
// The folder of Qt's test mode that holds the organisation's folder, and in it the data folder.
QString WindowTest::test_data_root() const {
    // Two steps up: root/organisation/application gives root.
    return QFileInfo(QFileInfo(data_dir()).absolutePath()).absolutePath();
}
#endif

QString WindowTest::data_dir() const {
#ifdef _WIN32
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
#else
    return home_.filePath(QStringLiteral("data/ZemraSoftware/ZemraPhoneLookup"));
#endif
}

QSettings WindowTest::settings_store() {
    return QSettings(QStringLiteral("ZemraSoftware"), QStringLiteral("Carvane"));
}

QString WindowTest::settings_file() const {
    return home_.filePath(QStringLiteral("config/ZemraSoftware/Carvane.conf"));
}

// Returns while the database operation may still run; wait_for_database() waits for its end.
std::unique_ptr<MainWindow> WindowTest::open_window() {
    auto window = std::make_unique<MainWindow>();
    window->show();
    return window;
}

bool WindowTest::wait_for_database(MainWindow& window) {
    // Handles events while waiting and gives false after two minutes, so callers assert the
    // result.
    return QTest::qWaitFor([&] { return !window.db().operation(); }, 120000);
}

QStringList WindowTest::log_lines(const MainWindow& window) {
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d  "));
    QStringList lines =
        part<QTextEdit>(window, "log_edit")->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& line : lines) {
        // "12:34:56  text" becomes "text"; a line without a stamp fails the test but is kept.
        EXPECT_TRUE(stamp.match(line).hasMatch()) << line.toStdString();
        line.remove(stamp);
    }
    return lines;
}

// The font is saved before apply_look() can change it.
ScreenLook::ScreenLook(const QSize& available) : font_(QApplication::font()) {
    apply_look(*qApp, available);
}

ScreenLook::~ScreenLook() {
    // The sheet is cleared, not restored, so looks must not be nested.
    qApp->setStyleSheet(QString());
    QApplication::setFont(font_);
}

QSize sized_for(const MainWindow& window, const QSize& available, const QSize& size) {
    // An empty size is one whose width or height is zero or less.
    return size.isEmpty() ? window_placement(QRect(QPoint(0, 0), available), window.minimumSize()).size()
                          : size;
}

QList<QWidget*> parts(const QObject& window, std::initializer_list<const char*> names) {
    QList<QWidget*> found;
    // A missing part adds a null entry, keeping positions in step with `names`.
    for (const char* name : names)
        found << part<QWidget>(window, name);
    return found;
}
