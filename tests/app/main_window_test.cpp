#include "base/constants.h"
#include "base/temp_files.h"
#include "control/job_controller.h"
#include "control/result_list_controller.h"
#include "results/query_worker.h"
#include "support/http_server.h"
#include "support/jphn.h"
#include "support/test_support.h"
#include "window_fixture.h"

#include <QDate>
#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSemaphore>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// The data's origin in words, where a build without addresses names no project page.
const QString DATA_ORIGIN = QStringLiteral(
    "Google 开源库 libphonenumber 9.0.35 的中国号码归属地数据（Apache-2.0 "
    "许可），由本程序拆分整理并补充号段运营商");

// The first log line of a window, written before the database has loaded.
const QString READY_HINT = QStringLiteral("就绪后可选择文件、文件夹或粘贴号码。支持拖入。");
const QString CLOSING_LINE = QStringLiteral("正在停止后台任务并安全退出。");
const QString STOP_LINE = QStringLiteral("已请求停止，正在保存已处理结果，请稍候。");

// Groups digits with commas under a fixed locale, so 1234567 becomes 1,234,567 whatever the
// machine's own settings are.
QString thousands(qint64 n) {
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(n);
}

// A scan stand-in: runs until asked to stop, then takes a moment to wind down.
class WindingDownThread : public WorkerThread {
protected:
    // Ends only on request, so a close that failed to set the flag would never see it finish.
    void run() override {
        while (!cancel)
            msleep(5);
        // Longer than the 100 ms interval of the close timer, so the thread may still be running
        // when the window first looks again.
        msleep(150);
    }
};

// Looks at the window twice: right after opening, while the load is still pending, and again when
// the database is ready.
TEST_F(WindowTest, StartUpLoadsTheBuiltInDatabaseAndShowsItsLabel) {
    auto window = open_window();
    // The build sets no publisher: the program's own name alone.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Trellion"));
    // While loading.
    EXPECT_EQ(part<QLabel>(*window, "status_label")->text(), QStringLiteral("加载数据库"));
    // The loading texts can be checked reliably because the event loop has not been run here since
    // the window opened; the load's result waits for it.
    EXPECT_EQ(part<QLabel>(*window, "db_label")->text(), QStringLiteral("加载离线库…"));
    EXPECT_FALSE(part<QPushButton>(*window, "start_button")->isEnabled());
    EXPECT_FALSE(part<QPushButton>(*window, "database_button")->isEnabled());
    EXPECT_EQ(log_lines(*window), QStringList{READY_HINT});
    // Window-wide state.
    EXPECT_FALSE(window->db().database());
    EXPECT_FALSE(window->closing());
    EXPECT_EQ(window->list().sort(), SortKey());
    // An empty list still counts as one page.
    EXPECT_EQ(window->list().pages(), 1);
    ASSERT_TRUE(!window->job().store_folder().isEmpty());
    EXPECT_TRUE(
        QFileInfo(window->job().store_folder()).fileName().startsWith(QStringLiteral("zemra_phone_")));
    // The work folder lies directly in the system's temporary folder, under the prefix by which a
    // later start recognises leftovers.
    EXPECT_EQ(QFileInfo(window->job().store_folder()).absolutePath(),
              QFileInfo(QDir::tempPath()).absoluteFilePath());
    const ResultListController& list = window->list();
    // The query thread and the one-second refresh run from the start. The debounce timer, which
    // fires once after 300 ms, and the close timer stay idle until something needs them.
    EXPECT_TRUE(list.query_worker()->isRunning());
    EXPECT_TRUE(list.refresh_timer()->isActive());
    EXPECT_EQ(list.refresh_timer()->interval(), 1000);
    EXPECT_FALSE(list.debounce_timer()->isActive());
    EXPECT_TRUE(list.debounce_timer()->isSingleShot());
    EXPECT_EQ(list.debounce_timer()->interval(), 300);
    EXPECT_FALSE(part<QTimer>(*window, "close_timer")->isActive());
    EXPECT_EQ(part<QTimer>(*window, "close_timer")->interval(), 100);

    ASSERT_TRUE(wait_for_database(*window));
    const QString date = QStringLiteral("2026-07-16");  // the built-in data of libphonenumber 9.0.35
    // The label groups the digits of the entry count while the tooltip further down gives them
    // plain, so the two need different formatting.
    EXPECT_EQ(part<QLabel>(*window, "db_label")->text(),
              date + QStringLiteral(" · ") + thousands(DB_ENTRY_COUNT) + QStringLiteral(" 号段"));
    EXPECT_EQ(part<QLabel>(*window, "db_label")->toolTip(),
              QStringLiteral("当前库：") + date + QStringLiteral("；") + QString::number(DB_ENTRY_COUNT) +
                  QStringLiteral(" 条号段。来源：") + DATA_ORIGIN);
    EXPECT_EQ(log_lines(*window),
              (QStringList{READY_HINT, QStringLiteral("离线数据库已就绪：") + date + QStringLiteral("，") +
                                           thousands(DB_ENTRY_COUNT) + QStringLiteral(" 条号段。")}));
    EXPECT_EQ(part<QLabel>(*window, "status_label")->text(), QStringLiteral("就绪"));
    EXPECT_TRUE(part<QPushButton>(*window, "start_button")->isEnabled());
    EXPECT_TRUE(part<QPushButton>(*window, "database_button")->isEnabled());
    EXPECT_TRUE(answers_.messages.isEmpty());
}

// Downloads a one-entry database from a local server and expects it to replace the built-in one in
// the window and on disk.
TEST_F(WindowTest, AnUpdateReplacesTheDatabaseInUse) {
    auto window = open_window();
    ASSERT_TRUE(wait_for_database(*window));
    TestHttpServer server({200, {}, small_jphn()});
    // The address has to be set before the start, so that the download goes to the local server.
    window->db().set_url(server.url());
    window->db().start(DatabaseMode::Update);
    EXPECT_EQ(part<QLabel>(*window, "status_label")->text(), QStringLiteral("更新数据库"));
    EXPECT_FALSE(part<QPushButton>(*window, "start_button")->isEnabled());
    // The dialog stays at hand while the download runs, to stop it.
    EXPECT_TRUE(part<QPushButton>(*window, "database_button")->isEnabled());
    ASSERT_TRUE(wait_for_database(*window));

    const QString label =
        QStringLiteral("下载于 ") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(part<QLabel>(*window, "db_label")->text(), label + QStringLiteral(" · 1 号段"));
    EXPECT_EQ(window->db().database()->count(), 1);
    // Skips the two start-up lines, leaving the announcement of the download and the report of the
    // new database.
    EXPECT_EQ(log_lines(*window).mid(2),
              (QStringList{QStringLiteral("正在从数据库项目下载更新；不会上传待查询号码。"),
                           QStringLiteral("离线数据库已就绪：") + label + QStringLiteral("，1 条号段。")}));
    // The download is stored byte for byte in the data folder, the place from which
    // ADamagedCacheAtStartIsShownAndMovedAside has a window load its cache.
    EXPECT_EQ(read_file(QDir(data_dir()).filePath(QStringLiteral("phone-v3.dat"))), small_jphn());
    EXPECT_TRUE(part<QPushButton>(*window, "start_button")->isEnabled());
    EXPECT_TRUE(answers_.messages.isEmpty());
}

// A failed download must change nothing but the log and bring up one warning.
TEST_F(WindowTest, AFailedUpdateKeepsTheDatabaseAndWarns) {
    auto window = open_window();
    ASSERT_TRUE(wait_for_database(*window));
    const QString label_before = part<QLabel>(*window, "db_label")->text();
    // Nothing listens on this port, so the connection fails without depending on an outside
    // network.
    window->db().set_url(
        QStringLiteral("http://127.0.0.1:%1/phone-v3.dat").arg(TestHttpServer::closed_port()));
    window->db().start(DatabaseMode::Update);
    ASSERT_TRUE(wait_for_database(*window));

    const QStringList lines = log_lines(*window);
    // Two lines from the start-up, one announcing the download and one for its failure.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("数据库操作失败：下载失败："))) << lines[3].toStdString();
    EXPECT_EQ(part<QLabel>(*window, "status_label")->text(), QStringLiteral("就绪"));
    EXPECT_EQ(part<QLabel>(*window, "db_label")->text(), label_before);
    EXPECT_TRUE(part<QPushButton>(*window, "start_button")->isEnabled());
    EXPECT_TRUE(part<QPushButton>(*window, "database_button")->isEnabled());
    ASSERT_EQ(answers_.messages.size(), 1);
    const dialogs::Message& box = answers_.messages[0];
    EXPECT_EQ(box.parent, window.get());
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.title, QStringLiteral("数据库操作失败"));
    EXPECT_TRUE(box.text.startsWith(QStringLiteral("下载失败：")));
    // The reason comes first and the note that the old database stays in use last. Without a
    // database the ending differs, as the next test shows.
    EXPECT_TRUE(box.text.endsWith(QStringLiteral("\n继续使用原数据库。"))) << box.text.toStdString();
}

// Plays the end of a failed load by emitting the controller's signals by hand, so no damaged
// built-in data is needed.
TEST_F(WindowTest, AFailureWithoutADatabaseLeavesOnlyTheDatabaseButton) {
    auto window = open_window();
    ASSERT_TRUE(wait_for_database(*window));
    // As after a start-up load that failed: no database in use.
    window->db().set_database(nullptr);
    part<QPushButton>(*window, "start_button")->setEnabled(false);
    // The failure is reported before the end of the operation. With no database set, the window
    // must then keep the start button off and offer the database button as the way out.
    emit window->db().failed(QStringLiteral("内置数据库校验失败"));
    emit window->db().finished();
    EXPECT_EQ(part<QLabel>(*window, "status_label")->text(), QStringLiteral("加载失败"));
    EXPECT_FALSE(part<QPushButton>(*window, "start_button")->isEnabled());
    EXPECT_TRUE(part<QPushButton>(*window, "database_button")->isEnabled());
    EXPECT_EQ(log_lines(*window).last(), QStringLiteral("数据库操作失败：内置数据库校验失败"));
    ASSERT_EQ(answers_.messages.size(), 1);
    EXPECT_EQ(answers_.messages[0].text,
              QStringLiteral("内置数据库校验失败\n可在数据库窗口中恢复内置库或导入兼容数据库。"));
}

// A run that was killed left its work folder; the next window removes it, but not a live one.
TEST_F(WindowTest, StartUpRemovesTheWorkFoldersOfDeadRuns) {
    // A real folder with the prefix of the work folders, holding a lock file that no process has
    // locked, as after a killed run.
    QTemporaryDir dead_parent(QDir(QDir::tempPath()).filePath(QStringLiteral("zemra_phone_XXXXXX")));
    const QString dead = dead_parent.path();
    write_file(QDir(dead).filePath(QStringLiteral("owner.lock")), "");
    write_file(QDir(dead).filePath(QStringLiteral("results_1.sqlite")), "store");
    // Created by the running process and still in use, so the clean-up must pass it over although
    // it sits beside the dead one.
    TempFolder live;
    auto window = open_window();
    EXPECT_FALSE(QFileInfo::exists(dead));
    EXPECT_TRUE(QFileInfo::exists(live.path()));
    EXPECT_NE(window->job().store_folder(), live.path());
}

TEST_F(WindowTest, ClosingAnIdleWindowRemovesItsFolderAndSavesTheSettings) {
    auto window = open_window();
    ASSERT_TRUE(wait_for_database(*window));
    // Noted before the close, for the check that the folder is gone afterwards.
    const QString temp = window->job().store_folder();
    // A file inside makes sure that the folder is removed along with its contents, not just when
    // it is empty.
    write_file(QDir(temp).filePath(QStringLiteral("job-1.sqlite")), "store");
    settings_store().setValue(QStringLiteral("output"), QStringLiteral("/srv/结果"));

    // With nothing running the close is accepted at once, unlike in the tests below, where the
    // first attempt is refused.
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->closing());
    EXPECT_FALSE(QFileInfo::exists(temp));
    EXPECT_TRUE(window->list().query_worker()->isFinished());
#ifdef _WIN32
    // Windows keeps them in the registry, under the organisation and the settings name.
    const QSettings stored(QStringLiteral("HKEY_CURRENT_USER\\Software\\ZemraSoftware\\Carvane"),
                           QSettings::NativeFormat);
#else
    // The file is read directly as well, because QSettings objects on the same file can share
    // values within a process; reading through a second object alone would not prove that anything
    // was written.
    EXPECT_TRUE(read_file(settings_file()).contains("output="));
    const QSettings stored(settings_file(), QSettings::IniFormat);
#endif
    EXPECT_EQ(stored.value(QStringLiteral("output")).toString(), QStringLiteral("/srv/结果"));
}

// The close is refused while the scan runs, and the window closes by itself once the thread has
// ended.
TEST_F(WindowTest, ClosingWhileAScanRunsWaitsForItToWindDown) {
    auto window = open_window();
    ASSERT_TRUE(wait_for_database(*window));
    auto* scan = new WindingDownThread;
    scan->setParent(window.get());
    // Put in place before it starts, so the controller treats it as the running job when the close
    // comes.
    window->job().stand_in_scan(scan);
    scan->start();
    const QString temp = window->job().store_folder();

    EXPECT_FALSE(window->close());
    EXPECT_TRUE(scan->cancel);
    // A second attempt during the wait must be refused too and must not cut the wind-down short.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(part<QLabel>(*window, "status_label")->text(), QStringLiteral("保存并退出"));
    // The job saving its files while the window closes shows as the close, not as "保存中".
    emit window->job().progress(99, JobPhase::Saving);
    EXPECT_EQ(part<QLabel>(*window, "status_label")->text(), QStringLiteral("保存并退出"));
    EXPECT_FALSE(part<QPushButton>(*window, "start_button")->isEnabled());
    EXPECT_FALSE(part<QPushButton>(*window, "stop_button")->isEnabled());
    EXPECT_EQ(part<QPushButton>(*window, "stop_button")->text(), QStringLiteral("停止中"));
    // The first close logs the stop request and the closing line. The second repeats the stop
    // request but not the closing line.
    EXPECT_EQ(log_lines(*window).mid(2), (QStringList{STOP_LINE, CLOSING_LINE, STOP_LINE}));

    // No further close() is called here: the window has to complete the close on its own while the
    // event loop runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 10000));
    EXPECT_TRUE(scan->isFinished());
    EXPECT_FALSE(QFileInfo::exists(temp));
}

// An import of a file on a share that never answers (a test seam holds the read): the close asks it
// to stop, waits a second for it, then gives it up and closes; the process may end while it runs.
TEST_F(WindowTest, ClosingGivesUpOnADatabaseOperationStuckInTheSystem) {
    auto window = open_window();
    ASSERT_TRUE(wait_for_database(*window));
    // Starts with no permits, so acquire() in the hook blocks until release() is called near the
    // end. The hook holds it by reference, so it must outlive the worker; the last wait sees to
    // that.
    QSemaphore release;
    window->db().set_test_hook([&release](const char* point) {
        if (qstrcmp(point, "read") == 0) release.acquire();
    });
    QTemporaryDir files;
    const QString chosen = files.filePath(QStringLiteral("phone.dat"));
    write_file(chosen, small_jphn());
    window->db().start(DatabaseMode::Import, chosen);
    // Turns null when the thread object is deleted, which lets the test watch its end even after
    // the window is gone.
    QPointer<WorkerThread> stuck = window->db().operation();
    ASSERT_TRUE(stuck);

    EXPECT_FALSE(window->close());
    // The flag is set, but the worker cannot see it while it is blocked in the read; that is what
    // forces the window to give up.
    EXPECT_TRUE(stuck->cancel);
    EXPECT_EQ(part<QLabel>(*window, "status_label")->text(), QStringLiteral("保存并退出"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 60000));
    // The operation is kept as abandoned rather than destroyed, since deleting a QThread object
    // that is still running would end the program.
    EXPECT_EQ(window->db().abandoned(), stuck.data());
    EXPECT_TRUE(stuck->isRunning());
    EXPECT_TRUE(window->left_work_running());
    EXPECT_EQ(log_lines(*window).mid(2),
              (QStringList{CLOSING_LINE,
                           QStringLiteral(
                               "数据库操作 1 秒内未能停止（可能在等待无响应的文件或网络），已放弃等待。")}));
    EXPECT_FALSE(QFileInfo::exists(window->job().store_folder()));
    // Destroying the window does not wait for it either.
    window.reset();

    // Should the system answer after all, the operation ends, reports nothing and goes.
    release.release();
    // Waits for the object to be deleted, not merely for the thread to finish, so nothing of it is
    // left when the semaphore goes out of scope.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stuck.isNull(); }, 60000));
    // The cancelled import must not install its file, even though the read completed in the end.
    EXPECT_FALSE(QFileInfo::exists(QDir(data_dir()).filePath(QStringLiteral("phone-v3.dat"))));
    EXPECT_TRUE(answers_.messages.isEmpty());
}

// A start-up load that finds the local cache damaged says so beside the status and in the database
// dialog, and moves the damaged file aside instead of leaving it in the way.
TEST_F(WindowTest, ADamagedCacheAtStartIsShownAndMovedAside) {
    // The cache is laid out before the window opens, because the start-up load is what examines
    // it.
    ASSERT_TRUE(QDir().mkpath(data_dir()));
    const QString data = QDir(data_dir()).filePath(QStringLiteral("phone-v3.dat"));
    write_file(data, small_jphn());
    // The data itself is usable; the recorded checksum does not match it, and that alone must make
    // the load reject the cache.
    write_file(QDir(data_dir()).filePath(QStringLiteral("phone-v3.json")),
               "{\"sha256\": \"0000\", \"label\": \"导入于 2026-01-01\"}");
    auto window = open_window();
    ASSERT_TRUE(wait_for_database(*window));
    // The original name with a marker and the day added, for example phone-v3.dat.损坏-2026-01-31.
    const QString moved = data + QStringLiteral(".损坏-") + QDate::currentDate().toString(Qt::ISODate);
    EXPECT_FALSE(QFileInfo::exists(data));
    // The rejected file is kept unchanged under its new name, so the user loses no data.
    EXPECT_EQ(read_file(moved), small_jphn());
    const QString notice =
        QStringLiteral("启动时本地数据库不可用（缓存校验失败），已切换内置库。损坏的文件已移至 %1。")
            .arg(QDir::toNativeSeparators(moved));
    EXPECT_EQ(part<QLabel>(*window, "status_label")->text(), QStringLiteral("已切换内置库"));
    EXPECT_EQ(part<QLabel>(*window, "status_label")->toolTip(), notice);
    EXPECT_EQ(part<QLabel>(*window, "outcome_label")->text(),
              QStringLiteral("本地数据库不可用，已切换内置库"));
    // The built-in database has taken over, so jobs can be started despite the damaged cache.
    EXPECT_TRUE(part<QPushButton>(*window, "start_button")->isEnabled());
    EXPECT_TRUE(log_lines(*window).contains(QStringLiteral("本地数据库不可用，已切换内置库：缓存校验失败")));
    bool shown = false;
    // Answers the dialog in place of a user: it notes whether the notice is shown and then
    // dismisses the dialog. It must be set before the click, which opens the dialog, and the flag
    // makes the test fail if no dialog appears.
    answers_.on_dialog = [&](QDialog& dialog) {
        const auto* label = dialog.findChild<QLabel*>();
        shown = label && label->text().contains(QStringLiteral("注意：") + notice);
        return int(QDialog::Rejected);
    };
    QTest::mouseClick(part<QPushButton>(*window, "database_button"), Qt::LeftButton);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(answers_.messages.isEmpty());
}

// Covers a failure that arrives after the close has begun: it goes to the log, while a message box
// would hold up the closing.
TEST_F(WindowTest, ADownloadThatFailsWhileClosingIsLoggedWithoutABox) {
    auto window = open_window();
    ASSERT_TRUE(wait_for_database(*window));
    window->db().set_url(
        QStringLiteral("http://127.0.0.1:%1/phone-v3.dat").arg(TestHttpServer::closed_port()));
    window->db().start(DatabaseMode::Update);
    // The failure is on its way to the window, not yet handled, when the close comes.
    ASSERT_TRUE(window->db().operation()->wait(60000));
    // Waiting on the thread did not run the event loop, so the failure is still queued at this
    // point and is handled during or after the close.
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->db().operation(); }, 10000));
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(log_lines(*window).last().startsWith(QStringLiteral("数据库操作失败：下载失败：")));
    EXPECT_TRUE(answers_.messages.isEmpty());
    // Outside a close, a failed update enables this button again, as
    // AFailedUpdateKeepsTheDatabaseAndWarns checks. Here it stays off, so no job can start in a
    // closing window.
    EXPECT_FALSE(part<QPushButton>(*window, "start_button")->isEnabled());
}

}  // namespace
