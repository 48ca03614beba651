// The main of every test program: a Qt application object for event loops, queued signals and
// (for the window tests) widgets under the offscreen platform, then GoogleTest. The window tests
// get the program's own application object with its global error handler.
#include <gtest/gtest.h>

#include "base/file_names.h"

#include <QtGlobal>

#ifdef TRELLION_TEST_GUI
#include "app/application.h"
#include "app/exception_handler.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
using TestApplication = Application;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

// The same sanitizer settings as the test runs' environment, also when ctest lists the tests: the
// toolkit's platform plugins keep a few allocations until exit, which are not leaks of ours.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}

int main(int argc, char** argv) {
    // Tests never need a display, also when ctest lists them in a build folder of its own.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // File names are handled as the programs handle them.
    install_file_name_codec();
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
#ifdef TRELLION_TEST_GUI
    app.set_error_handler(exception_handler);
#ifdef _WIN32
    // Under Wine the offscreen platform draws with the fonts of one folder, which the test script
    // fills with those the Linux runs use: Qt's default font there, DejaVu Sans at 12 points, and
    // Noto Sans CJK SC in place of "Microsoft YaHei UI", the program's Windows font, which Wine
    // lacks. A real Windows keeps its own fonts.
    if (QFontDatabase().hasFamily(QStringLiteral("DejaVu Sans")))
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
    // A run that checks the program's own fallbacks (TRELLION_EXPECTED_FONT) gets none of ours.
    if (!QFontDatabase().hasFamily(QStringLiteral("Microsoft YaHei UI")) &&
        qEnvironmentVariableIsEmpty("TRELLION_EXPECTED_FONT"))
        QFont::insertSubstitution(QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Noto Sans CJK SC"));
#endif
#endif
    return RUN_ALL_TESTS();
}
