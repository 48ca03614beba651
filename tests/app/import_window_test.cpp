// Importing a prefix table in the window: the preview through the dialog seam (accept, choose a mode,
// cancel), a stopped reading, the update address the user sets (served by a local HTTP server), and
// where the window says what the data covers.
#include "app/database_dialog.h"
#include "app/import_preview_dialog.h"
#include "base/number_format.h"
#include "control/job_controller.h"
#include "support/http_server.h"
#include "support/test_support.h"
#include "window_fixture.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>

namespace {

// Defined after the includes, so that this one-letter macro cannot change anything in the headers.
#define S QStringLiteral

// A header line and two seven-digit blocks that the built-in data lacks. The numbers used below
// fall into them by their first seven digits: 19900001234 into 1990000 and 16600011234 into
// 1660001. Provinces and cities carry their full suffixes here, while lookups give the short form,
// such as 广州 for 广州市.
const QByteArray TABLE =
    S("号段,省份,城市,运营商\n1990000,广东省,广州市,电信\n1660001,湖北省,武汉市,联通\n").toUtf8();

// Adds a table on disk and a way to answer two dialogs in a row to the window fixture. The first
// is the database dialog, where a button is clicked; what that click leads to is answered by the
// test's own function.
class ImportWindowTest : public WindowTest {
protected:
    // The file name matters as well as the content: the tests expect it in the preview's report,
    // in the database label and in the log.
    QString table() {
        const QString path = files_.filePath(S("号段2026.csv"));
        write_file(path, TABLE);
        return path;
    }
    // Where an accepted import is kept for the next start. The tests take its absence as the sign
    // that nothing was saved.
    QString cache_file() const { return QDir(data_dir()).filePath(S("phone-v3.dat")); }

    // Opens the database dialog and clicks `button` in it; every later dialog (the preview, the
    // address question) goes to `then`.
    void click_in_database_dialog(MainWindow& window, QPushButton* DatabaseDialog::*button,
                                  std::function<int(QDialog&)> then) {
        // `then` is copied into the callback because the preview comes after this function has
        // returned, while the test waits for the database. Variables a test's lambda holds by
        // reference must therefore live until that wait is over.
        answers_.on_dialog = [this, button, then](QDialog& dialog) {
            auto* database_dialog = qobject_cast<DatabaseDialog*>(&dialog);
            // The dialogs are told apart by type, so one callback serves both steps.
            if (!database_dialog) return then(dialog);
            dialog.show();
            (database_dialog->*button)->click();
            return dialog.result();
        };
        QTest::mouseClick(part<QPushButton>(window, "database_button"), Qt::LeftButton);
    }
    QTemporaryDir files_;
};

TEST_F(ImportWindowTest, AnAcceptedPreviewPutsTheTableInUseAndKeepsIt) {
    auto window = open_window();
    ASSERT_TRUE(wait_for_database(*window));
    // Queued before the click, because the file question is asked while the click is being
    // handled.
    answers_.file_answers << dialogs::FileAnswer{{table()}, QString()};
    QString report;
    click_in_database_dialog(*window, &DatabaseDialog::import_button, [&](QDialog& dialog) {
        auto* preview = qobject_cast<ImportPreviewDialog*>(&dialog);
        EXPECT_TRUE(preview);
        if (!preview) return int(QDialog::Rejected);
        EXPECT_EQ(preview->windowTitle(), S("导入预览"));
        // Nothing has changed while the preview is shown.
        EXPECT_EQ(window->db().database()->label(), QString::fromUtf8(DB_DATE));
        EXPECT_FALSE(QFile::exists(cache_file()));
        // The text is copied out now, since the preview belongs to the program and is not there to
        // be read after the wait.
        report = preview->report_view->toPlainText();
        preview->import_button->click();
        return preview->result();
    });
    ASSERT_TRUE(wait_for_database(*window));
    // Two rows are read from a file of three lines: the header is not counted.
    EXPECT_TRUE(report.startsWith(S("号段表：号段2026.csv（CSV）\n读取 2 行，接受 2 个号段")))
        << report.toStdString();
    EXPECT_TRUE(report.contains(S("方式：补充")));
    const PhoneDatabasePtr& db = window->db().database();
    ASSERT_TRUE(db);
    // Supplementing keeps every built-in block, and neither block of the table is among them, so
    // the count grows by exactly two.
    const int count = PhoneDatabase::builtin()->count() + 2;
    EXPECT_EQ(db->count(), count);
    const LookupResult* found = db->lookup(u"19900001234");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->city, S("广州"));
    EXPECT_EQ(part<QLabel>(*window, "db_label")->text(),
              S("导入：号段2026.csv · %1 号段").arg(grouped(count)));
    // last() must not be called on an empty list, so this check has to stop the test.
    ASSERT_FALSE(answers_.messages.isEmpty());
    EXPECT_EQ(answers_.messages.last().title, S("导入完成"));
    EXPECT_TRUE(log_lines(*window).contains(answers_.messages.last().text));
    EXPECT_TRUE(QFile::exists(cache_file()));

    // The dialog names the data in use with its date and mode, and its coverage after the import.
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    // origin() supplies the words in brackets after the database's name, that is the date and the
    // mode. The same words are expected from the reopened window below.
    const QStringList lines =
        database_dialog_text(db.get(), QString(), false, window->db().origin()).split(QLatin1Char('\n'));
    EXPECT_EQ(lines[0], S("当前数据库：导入：号段2026.csv（%1 导入，补充内置数据）").arg(today));
    // Only the start is compared, so the rounded share after it is left out. The count includes
    // the import: 321,117 built-in blocks would show as 321,119.
    EXPECT_TRUE(lines[1].startsWith(S("有地区的号段：%1 / 521,600").arg(grouped(count))))
        << lines[1].toStdString();

    // A new start loads it from the cache.
    window.reset();
    // The first window is gone and no file answer is queued, so the label can only come from what
    // was saved.
    auto again = open_window();
    ASSERT_TRUE(wait_for_database(*again));
    EXPECT_EQ(again->db().database()->label(), S("导入：号段2026.csv"));
    EXPECT_EQ(again->db().origin(), S("%1 导入，补充内置数据").arg(today));
}

// A job after the import gives a 199 and a 166 number the table's region, in the result file and in
// the list.
TEST_F(ImportWindowTest, AJobAfterTheImportGivesNewBlocksTheTablesRegion) {
    auto window = open_window();
    ASSERT_TRUE(wait_for_database(*window));
    answers_.file_answers << dialogs::FileAnswer{{table()}, QString()};
    click_in_database_dialog(*window, &DatabaseDialog::import_button, [](QDialog& dialog) {
        // Accepts without touching the mode, which leaves the default, supplementing the built-in
        // data.
        return int(qobject_cast<ImportPreviewDialog*>(&dialog) ? QDialog::Accepted : QDialog::Rejected);
    });
    ASSERT_TRUE(wait_for_database(*window));
    ASSERT_EQ(window->db().database()->label(), S("导入：号段2026.csv"));

    const QString results = files_.filePath(S("结果"));
    window->set_pasted(S("19900001234\n16600011234\n"));
    part<PathEdit>(*window, "output_edit")->setText(results);
    window->start_job();
    // The job runs in the background, and the scan pointer becomes null when it is over. Reading
    // the folder earlier could find an unfinished file.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->job().scan(); }, 120000));
    const QStringList files = QDir(results).entryList(QDir::Files);
    // Guards the access to the first entry. The name of the result file is not assumed, so the
    // folder must hold nothing else.
    ASSERT_EQ(files.size(), 1);
    const QString csv = QString::fromUtf8(read_file(QDir(results).filePath(files[0])));
    // The whole row is compared, because the region appears twice: joined in the second field and
    // split into province and city at the end. The table's 电信 comes out as 中国电信.
    EXPECT_TRUE(csv.contains(S("19900001234,广东 广州,中国电信,,匹配成功,广东,广州"))) << csv.toStdString();
    EXPECT_TRUE(csv.contains(S("16600011234,湖北 武汉,中国联通,,匹配成功,湖北,武汉"))) << csv.toStdString();
    auto* model = window->findChild<QTableView*>()->model();
    // The list is filled separately from the result file, so the end of the job does not mean that
    // its rows are there yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() == 2; }, 60000));
    QStringList provinces;
    for (int r = 0; r < 2; ++r)
        provinces << model->index(r, 5).data().toString();
    // Sorted because the order of the rows is not what is tested. Strings compare by character
    // code, which puts 广东 before 湖北.
    provinces.sort();
    EXPECT_EQ(provinces, (QStringList{S("广东"), S("湖北")}));
}

TEST_F(ImportWindowTest, ReplaceChosenInThePreviewKeepsOnlyTheTable) {
    auto window = open_window();
    ASSERT_TRUE(wait_for_database(*window));
    answers_.file_answers << dialogs::FileAnswer{{table()}, QString()};
    click_in_database_dialog(*window, &DatabaseDialog::import_button, [&](QDialog& dialog) {
        auto* preview = qobject_cast<ImportPreviewDialog*>(&dialog);
        if (!preview) return int(QDialog::Rejected);
        preview->replace_button->click();
        // Checked right after the click: the report must follow the chosen mode while the preview
        // is still open, since it is what the user confirms.
        EXPECT_TRUE(preview->report_view->toPlainText().contains(S("方式：替换")));
        preview->import_button->click();
        return preview->result();
    });
    ASSERT_TRUE(wait_for_database(*window));
    // Exactly the table's two blocks are left. The lookup after it shows that a common 138 number,
    // which the table does not list, is no longer found.
    EXPECT_EQ(window->db().database()->count(), 2);
    EXPECT_EQ(window->db().database()->lookup(u"13800138000"), nullptr);
}

TEST_F(ImportWindowTest, ACancelledPreviewOrAStoppedReadingChangesNothing) {
    auto window = open_window();
    ASSERT_TRUE(wait_for_database(*window));
    // Kept to compare pointers later: the same object must still be in use, not just one with
    // equal content.
    const PhoneDatabasePtr before = window->db().database();
    answers_.file_answers << dialogs::FileAnswer{{table()}, QString()};
    int previews = 0;
    click_in_database_dialog(*window, &DatabaseDialog::import_button, [&](QDialog& dialog) {
        ++previews;
        auto* preview = qobject_cast<ImportPreviewDialog*>(&dialog);
        if (preview) preview->cancel_button->click();
        return dialog.result();
    });
    ASSERT_TRUE(wait_for_database(*window));
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(window->db().database(), before);
    EXPECT_TRUE(log_lines(*window).contains(S("已取消导入 号段2026.csv，数据库未改变。")));
    EXPECT_FALSE(QFile::exists(cache_file()));
    EXPECT_TRUE(part<QPushButton>(*window, "database_button")->isEnabled());

    // A large table whose reading is stopped: no preview, no change.
    QByteArray big = "号段,省份,城市\n";
    // 100,000 rows, from 1300000 to 1399999, so that the reading reports progress before it ends
    // and there is something to stop.
    for (int p = 1300000; p < 1400000; ++p)
        big += QByteArray::number(p) + ",广东,广州\n";
    const QString large = files_.filePath(S("large.csv"));
    write_file(large, big);
    // Stops the reading from inside its own progress report, which needs no timing. If several
    // reports arrive, cancel() is called again for each.
    QObject::connect(&window->db(), &DatabaseController::progress, window.get(),
                     [&window] { window->db().cancel(); });
    // The callback set by the earlier click is still installed and counts into this variable, so a
    // preview after the stop would be noticed.
    previews = 0;
    ASSERT_TRUE(window->db().start(DatabaseMode::PreviewImport, large));
    ASSERT_TRUE(wait_for_database(*window));
    EXPECT_EQ(previews, 0);
    EXPECT_EQ(window->db().database(), before);
    EXPECT_FALSE(QFile::exists(cache_file()));
}

// The address the user sets is kept, warned about when it is http, and 在线更新 previews what it
// serves.
TEST_F(ImportWindowTest, TheUpdateAddressSetByTheUserServesATable) {
    TestHttpServer::Reply reply;
    reply.body = TABLE;
    TestHttpServer server(reply);
    // The last part of the path serves as the table's name: the report and the label below show
    // 号段2026.csv, as for a local file.
    const QString address = server.url(S("/号段2026.csv"));
    auto window = open_window();
    ASSERT_TRUE(wait_for_database(*window));
    click_in_database_dialog(*window, &DatabaseDialog::address_button, [&](QDialog& ask) {
        auto* edit = ask.findChild<QLineEdit*>(S("address_edit"));
        EXPECT_TRUE(edit);
        if (!edit) return int(QDialog::Rejected);
        // The dialog is accepted with an address of the wrong scheme, so the refusal has to come
        // from the check made after the answer.
        edit->setText(S("ftp://example.org/x.csv"));
        return int(QDialog::Accepted);
    });
    // Refused: not http(s); nothing kept.
    ASSERT_FALSE(answers_.messages.isEmpty());
    EXPECT_EQ(answers_.messages.last().title, S("更新地址无效"));
    EXPECT_TRUE(settings_store().value(S("update_url")).toString().isEmpty());

    click_in_database_dialog(*window, &DatabaseDialog::address_button, [&](QDialog& ask) {
        ask.findChild<QLineEdit*>(S("address_edit"))->setText(address);
        return int(QDialog::Accepted);
    });
    // The address must reach both places: the settings, for the next start, and the running
    // controller, for an update in this window.
    EXPECT_EQ(settings_store().value(S("update_url")).toString(), address);
    EXPECT_EQ(window->db().url(), address);
    {
        DatabaseDialog dialog(window->db().database().get(), window->db().url(), window.get());
        EXPECT_TRUE(dialog.update_button->isEnabled());
        // The local server is reached over http, so the notice appears, and it has to be the last
        // thing in the text.
        EXPECT_TRUE(dialog.info_label->text().endsWith(
            S("注意：更新地址使用 http，下载内容可能被篡改，建议改用 https。")));
    }

    int previews = 0;
    click_in_database_dialog(*window, &DatabaseDialog::update_button, [&](QDialog& d) {
        auto* preview = qobject_cast<ImportPreviewDialog*>(&d);
        if (!preview) return int(QDialog::Rejected);
        ++previews;
        EXPECT_TRUE(preview->report_view->toPlainText().startsWith(S("号段表：号段2026.csv（CSV）")));
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(wait_for_database(*window));
    EXPECT_EQ(previews, 1);
    // The prefix 下载 tells a downloaded table from one imported from a file, which is labelled 导入.
    EXPECT_EQ(window->db().database()->label(), S("下载：号段2026.csv"));

    // Kept for the next start.
    window.reset();
    auto again = open_window();
    // No wait is needed before this: the address comes from the settings, not from the database
    // that is still loading.
    EXPECT_EQ(again->db().url(), address);
}

// The 状态 column's tooltip and the summary's 无归属地 bar say what the data covers.
TEST_F(ImportWindowTest, TheStatusColumnAndTheNoRegionBarSayWhatTheDataCovers) {
    auto window = open_window();
    ASSERT_TRUE(wait_for_database(*window));
    auto* view = window->findChild<QTableView*>();
    ASSERT_TRUE(view);
    const QString tip = view->model()->headerData(4, Qt::Horizontal, Qt::ToolTipRole).toString();
    // Written out in full, so new built-in data needs new numbers here and in the bar's tooltip
    // below: 321,117 / 521,600 is 61.56 percent, rounded to 61.6.
    EXPECT_TRUE(tip.contains(S("有地区的号段：321,117 / 521,600（61.6%）"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(S("可导入购买或自行整理的号段表")));

    auto* summary = window->findChild<SummaryView*>();
    ASSERT_TRUE(summary);
    // Filled by hand instead of running a job. Of three numbers two are in 北京 and one has an empty
    // province, which the view shows as the 无归属地 bar.
    StoreSummary counts;
    counts.total = 3;
    counts.provinces = {{S("北京"), QString(), 2}, {QString(), QString(), 1}};
    counts.statuses = {{S("匹配成功"), QString(), 2}, {S("未收录"), QString(), 1}};
    counts.carriers = {{S("中国移动"), QString(), 3}};
    counts.cities = {{S("北京"), S("北京"), 2}};
    summary->show_summary(counts, QString());
    // Index 1 is the second province entry above, the one with the empty name.
    const QString bar = summary->tooltip(SummaryView::PROVINCE_PANEL, 1);
    EXPECT_TRUE(bar.startsWith(S("无归属地"))) << bar.toStdString();
    EXPECT_TRUE(bar.contains(S("有地区的号段：321,117 / 521,600（61.6%）"))) << bar.toStdString();
    // A bar that has a region must not carry the coverage note, which only explains why regions
    // are lacking.
    EXPECT_FALSE(summary->tooltip(SummaryView::PROVINCE_PANEL, 0).contains(S("有地区的号段")));
}

}  // namespace
