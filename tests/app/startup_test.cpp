/*
 * Checks what the program does around its main window: choosing font and layout from the screen
 * area, loading the toolkit's translations, finding resource files, hiding its console and
 * reporting exceptions that escape a slot. The first groups call the startup functions directly
 * and compare what they return or leave set on the application object. The console check replaces
 * the system calls with lambdas, so no real console is touched. The error checks throw from a
 * zero-delay timer, let the event loop run until a message has been recorded, then compare that
 * message with error.log in the data folder.
 */
#include "app/startup.h"
#include "app/console.h"
#include "base/errors.h"
#include "support/test_support.h"
#include "window_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <stdexcept>

namespace {

TEST(Startup, FontAndLayoutFollowTheAvailableScreenArea) {
    const struct {
        QSize available;
        // Both dimensions have a limit: 900 x 680 is still the full layout, while 899 wide or 679
        // high, one pixel less in either direction, is compact however large the other side is.
        bool compact;
        // The larger font also needs enough of both: 1280 x 800 gives 10 points, but 1366 x 728
        // stays at 9 for its height and 1149 x 1000 stays at 9 for its width.
        double points;
    } cases[] = {
        {{1024, 640}, true, 9.0},   {{1366, 728}, false, 9.0},  {{1920, 1040}, false, 10.0},
        {{1280, 800}, false, 10.0}, {{1149, 1000}, false, 9.0}, {{900, 680}, false, 9.0},
        {{899, 1000}, true, 9.0},   {{1200, 679}, true, 9.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(
            QStringLiteral("%1 x %2").arg(c.available.width()).arg(c.available.height()).toStdString());
        EXPECT_EQ(compact_screen(c.available), c.compact);
        EXPECT_EQ(application_font(c.available).pointSizeF(), c.points);
    }
#ifdef _WIN32
    EXPECT_EQ(application_font({1920, 1040}).family(), QStringLiteral("Microsoft YaHei UI"));
    // The toolkit keeps substitutes in lower case; a test set-up may have put one of its own first.
    const QStringList substitutes = QFont::substitutes(QStringLiteral("Microsoft YaHei UI"));
    const QStringList fallbacks{QStringLiteral("microsoft yahei"), QStringLiteral("simhei"),
                                QStringLiteral("simsun")};
    // Only the last three entries are compared, so substitutes placed earlier by a test set-up
    // don't matter, but the order of these three does.
    EXPECT_EQ(substitutes.mid(substitutes.size() - 3), fallbacks) << substitutes.join(',').toStdString();
#else
    EXPECT_EQ(application_font({1920, 1040}).family(), QStringLiteral("Noto Sans CJK SC"));
#endif
}

#ifdef _WIN32
// The font a Windows system without "Microsoft YaHei UI" draws the window with. The Windows tests run
// this under Wine once per set of fonts they give the prefix, naming the family that must win
// (TRELLION_EXPECTED_FONT); without that variable there is nothing to compare.
TEST(Startup, TheWindowFontFallsBackToTheChineseFontsTheSystemHas) {
    const QString expected = qEnvironmentVariable("TRELLION_EXPECTED_FONT");
    if (expected.isEmpty()) GTEST_SKIP() << "TRELLION_EXPECTED_FONT not set";
    // QFont::family() returns the name asked for; QFontInfo returns the family the system really
    // matched, which is what a fallback changes.
    EXPECT_EQ(QFontInfo(application_font({1920, 1040})).family(), expected);
}
#endif

// The system's theme has fonts of its own for some kinds of widget (Windows: the lists, the menus,
// message boxes and tooltips); the program's font must reach them all the same.
TEST(Startup, TheApplicationFontReachesEveryKindOfWidget) {
    const QFont before = QApplication::font();
    apply_look(*qApp, {1920, 1040});
    const QFont font = application_font({1920, 1040});
    for (const char* kind : {"QAbstractItemView", "QHeaderView", "QMenu", "QMenuBar", "QMessageBox",
                             "QTipLabel", "QComboMenuItem", "QLabel"}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(QApplication::font(kind).family(), font.family());
        EXPECT_EQ(QApplication::font(kind).pointSizeF(), font.pointSizeF());
    }
    // The application object outlives this test, so the style sheet is emptied and the saved font
    // put back; otherwise later tests would measure their widgets with this look.
    qApp->setStyleSheet(QString());
    QApplication::setFont(before);
}

TEST(Startup, TheToolkitsOwnTextsAreChinese) {
    // translate() returns its source text when it finds no translation, so without the installed
    // translators the lookups below would give "OK" and "Cancel".
    ASSERT_TRUE(install_toolkit_translations(*QCoreApplication::instance()));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), QStringLiteral("确定"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Copy"), QStringLiteral("复制(&C)"));
}

TEST(Startup, ResourcesAreLookedUpInTheCandidateFoldersInOrder) {
    QTemporaryDir unpacked, program, other;
    const QString bin = program.filePath(QStringLiteral("bin"));
    // Relative to bin these are ../share/trellion and ../../share/trellion. The second goes
    // through cleanPath because the lists are compared as plain strings, where a remaining ".."
    // would count as a difference.
    const QStringList shared{program.filePath(QStringLiteral("share/trellion")),
                             QDir::cleanPath(program.filePath(QStringLiteral("../share/trellion")))};
    // An empty unpack folder adds no entry, and neither does a program name without a folder part;
    // the full path used next adds its own folder at the end of the list.
    EXPECT_EQ(resource_folders(QString(), bin, QStringLiteral("trellion")), QStringList{bin} + shared);
    const QString exe = other.filePath(QStringLiteral("Trellion.EXE"));
    EXPECT_EQ(resource_folders(unpacked.path(), bin, exe),
              (QStringList{unpacked.path(), bin} + shared + QStringList{other.path()}));

    const QStringList folders{unpacked.path(), program.path()};
    // With the file in neither folder the result is still a path, the one in the first folder, so
    // a caller can't take a non-empty result as proof that the file exists.
    EXPECT_EQ(resource_path(QStringLiteral("icon.ico"), folders),
              unpacked.filePath(QStringLiteral("icon.ico")));
    write_file(program.filePath(QStringLiteral("icon.ico")), "icon");
    EXPECT_EQ(resource_path(QStringLiteral("icon.ico"), folders),
              program.filePath(QStringLiteral("icon.ico")));
    // A folder of that name is no resource.
    QDir(unpacked.path()).mkdir(QStringLiteral("icon.ico"));
    EXPECT_EQ(resource_path(QStringLiteral("icon.ico"), folders),
              program.filePath(QStringLiteral("icon.ico")));
}

TEST(Startup, OnlyAConsoleOwnedByTheProgramAloneIsHidden) {
    const struct {
        const char* name;
        // Hiding needs three things together: no output streams, a console window, and exactly one
        // attached process. Each of the later rows breaks one of them; a count of 0 stands for a
        // failed query and must leave the window alone, just as 2 does.
        bool has_output;
        bool window;
        unsigned attached;
        bool hidden;
    } cases[] = {
        {"owned console", false, true, 1, true},      {"shared with a shell", false, true, 2, false},
        {"question failed", false, true, 0, false},   {"no console", false, false, 1, false},
        {"has output streams", true, true, 1, false},
    };
    // Its address serves as a window handle that is not null and can be recognised; it is only
    // compared, never used as a window.
    int marker = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that a handle recorded by one case can't pass for the result
        // of the next.
        void* hidden = nullptr;
        ConsoleCalls calls;
        calls.has_output = [&] { return c.has_output; };
        calls.console_window = [&]() -> void* { return c.window ? &marker : nullptr; };
        calls.attached_processes = [&] { return c.attached; };
        calls.hide = [&](void* window) { hidden = window; };
        hide_owned_console(calls);
        EXPECT_EQ(hidden, c.hidden ? &marker : nullptr);
    }
}

using ErrorHandlerTest = WindowTest;

TEST_F(ErrorHandlerTest, AnExceptionEscapingASlotIsLoggedShownAndSurvived) {
    const struct {
        const char* name;
        std::function<void()> thrower;
        QString kind;
        QString message;
    } cases[] = {
        {"application error", [] { throw AppError(QStringLiteral("号码文件读取失败。")); },
         QStringLiteral("AppError"), QStringLiteral("号码文件读取失败。")},
        {"library error", [] { throw std::runtime_error("bad state"); }, QStringLiteral("std::runtime_error"),
         QStringLiteral("bad state")},
    };
    auto window = open_window();
    ASSERT_TRUE(wait_for_database(*window));
    const QString log_path = QDir(data_dir()).filePath(QStringLiteral("error.log"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers_.messages.clear();
        // An old entry is planted first, so the checks below can tell a log that was replaced from
        // one that was appended to.
        write_file(log_path, "an earlier error\n");
        // The timer fires inside qWaitFor below, so the exception leaves a slot called by the
        // event loop and not the test body, where the test framework would catch it.
        QTimer::singleShot(0, window.get(), c.thrower);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !answers_.messages.isEmpty(); }, 5000));

        QByteArray log = read_file(log_path);
#ifdef _WIN32
        // Written with Windows' own line breaks.
        EXPECT_EQ(log.count('\n'), log.count("\r\n")) << log.toStdString();
        log.replace("\r\n", "\n");
#endif
        // The first line is the kind, a colon and the message, for example "std::runtime_error:
        // bad state".
        EXPECT_TRUE(log.startsWith((c.kind + QStringLiteral(": ") + c.message + QLatin1Char('\n')).toUtf8()))
            << log.toStdString();
        EXPECT_FALSE(log.contains("an earlier error"));
        EXPECT_TRUE(log.contains("调用栈")) << log.toStdString();
        ASSERT_EQ(answers_.messages.size(), 1);
        const dialogs::Message& box = answers_.messages[0];
        EXPECT_EQ(box.parent, nullptr);
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(box.buttons, QMessageBox::Ok);
        EXPECT_EQ(box.title, QStringLiteral("程序遇到错误"));
        EXPECT_EQ(box.text, c.message);
        EXPECT_EQ(box.details.toUtf8(), log);
    }
    // The program keeps running: the window still takes events and closes in order.
    bool later = false;
    QTimer::singleShot(0, window.get(), [&] { later = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return later; }, 5000));
    EXPECT_TRUE(window->close());
}

TEST_F(ErrorHandlerTest, TheBoxAppearsEvenWhenErrorLogCannotBeWritten) {
    // The application data folder cannot be made: a file stands where its parent should be.
    const QString parent = QFileInfo(data_dir()).absolutePath();
    // With a data folder of X/a/b, this makes X and the next line writes a plain file at X/a, so
    // X/a/b can't be created.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(parent).absolutePath()));
    write_file(parent, "not a folder");
    // A bare object is the timer's context here: no main window is opened, so the box has to
    // appear without one.
    QObject target;
    QTimer::singleShot(0, &target, [] { throw AppError(QStringLiteral("出错了")); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers_.messages.isEmpty(); }, 5000));
    EXPECT_EQ(answers_.messages[0].text, QStringLiteral("出错了"));
    // Confirms that the obstacle worked; had the log been written after all, the box checked above
    // would prove nothing about the failing case.
    EXPECT_FALSE(QFileInfo::exists(QDir(data_dir()).filePath(QStringLiteral("error.log"))));
}

}  // namespace
