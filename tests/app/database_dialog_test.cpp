/*
 * Checks the database dialog's text, buttons and results, both inside the main window and on its
 * own. The window route goes through open_dialog, which clicks the window's database button and
 * lets a callback in answers_ stand in for the modal run, so a test can read and click the dialog
 * while it is shown. Tests that need data call wait_for_database first, and call it again after an
 * operation, because results arrive later through the event loop. The stand-alone route builds a
 * DatabaseDialog directly and looks at its widgets or at the signal it sends. The queued file
 * answers and the recorded questions in answers_ are shared by a test and the window it opens.
 */
#include "app/database_dialog.h"
#include "app/style.h"

#include "base/constants.h"
#include "support/http_server.h"
#include "support/jphn.h"
#include "support/test_support.h"
#include "window_fixture.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {

// The locale is fixed so that the separator is a comma on every machine: 321117 gives "321,117",
// whatever the system's own settings are.
QString thousands(qint64 n) {
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(n);
}

// The part of the dialog's text that is the same with and without a loaded database. It starts
// with two line breaks, so that it can be added straight to the line before it and leaves one
// blank line between them.
const QString FIXED_LINES =
    QStringLiteral(
        "\n\n内置数据日期：%1\n来源：%2\n\n号段匹配在本机完成；更新需要联网，不上传号码。\n"
        "可导入号段表（CSV、TSV、TXT、XLSX、XLS）、phone.dat 索引格式或JPHN v3 格式数据库。")
        .arg(QString::fromUtf8(DB_DATE),
             QStringLiteral("Google 开源库 libphonenumber 9.0.35 的中国号码归属地数据（Apache-2.0 "
                            "许可），由本程序拆分整理并补充号段运营商"));

using DatabaseDialogTest = WindowTest;

// Opens the database dialog with the window's button and hands it to `inspect` while it is shown.
void open_dialog(MainWindow& window, DialogAnswers& answers, std::function<void(DatabaseDialog&)> inspect) {
    // Proves that the callback ran. Without it a button that opens nothing would pass, since the
    // checks inside `inspect` would simply not be reached.
    bool opened = false;
    answers.on_dialog = [&](QDialog& dialog) {
        opened = true;
        // Another kind of dialog gives null here. The check is an EXPECT followed by a return
        // because the fatal ASSERT macros need a function returning void, and this lambda returns
        // the dialog's result.
        auto* database_dialog = qobject_cast<DatabaseDialog*>(&dialog);
        EXPECT_TRUE(database_dialog);
        if (!database_dialog) return int(QDialog::Rejected);
        // The callback replaces the modal run, so the dialog has to be shown by hand; otherwise
        // the isVisible checks in the tests would say nothing about whether a click closed it.
        dialog.show();
        inspect(*database_dialog);
        // Whatever the clicks in `inspect` left as the result is handed back as the outcome of the
        // modal run.
        return dialog.result();
    };
    // The click is handled before this call returns, so the local flag and `inspect` are still
    // alive when the callback uses them.
    QTest::mouseClick(part<QPushButton>(window, "database_button"), Qt::LeftButton);
    EXPECT_TRUE(opened);
}

TEST_F(DatabaseDialogTest, TextNamesTheDatabaseInUseOrThatNoneIsLoaded) {
    auto window = open_window();
    // The start-up load has not delivered yet: no database.
    DatabaseDialog before(window->db().database().get(), window->db().url(), window.get());
    // The whole text is compared, so with no database nothing may stand between the first line and
    // the fixed ones. The next check spells out the blank line by itself, independent of the
    // constant.
    EXPECT_EQ(before.info_label->text(), QStringLiteral("数据库尚未加载") + FIXED_LINES);
    EXPECT_TRUE(before.info_label->text().startsWith(QStringLiteral("数据库尚未加载\n\n")));

    ASSERT_TRUE(wait_for_database(*window));
    open_dialog(*window, answers_, [&](DatabaseDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("归属地数据库"));
        EXPECT_EQ(dialog.size(), QSize(600, 340));
        EXPECT_EQ(dialog.parentWidget(), window.get());
        // Which data is in use, what it covers, the blocks without regions and how to add them.
        const QStringList lines = dialog.info_label->text().split(QLatin1Char('\n'));
        // Guards the indexes 0 to 3 below. A failure leaves only this lambda, and the test goes on
        // after open_dialog.
        ASSERT_GE(lines.size(), 4);
        EXPECT_EQ(lines[0], QStringLiteral("当前数据库：%1").arg(QString::fromUtf8(DB_DATE)));
        // Only the count comes from a constant. The total and the share are written out, so new
        // built-in data may need a new share here: 321,117 of 521,600 is 61.56 percent, shown as
        // 61.6.
        EXPECT_EQ(lines[1], QStringLiteral(
                                "有地区的号段：%1 / 521,600（61.6%）；运营商：全部有效号段（按号段公开分配）")
                                .arg(thousands(DB_ENTRY_COUNT)));
        EXPECT_TRUE(lines[2].startsWith(QStringLiteral("无地区的号段：161、162、165、166、167、171")))
            << lines[2].toStdString();
        EXPECT_EQ(lines[3], QStringLiteral(
                                "可导入购买或自行整理的号段表（CSV、Excel 或 phone.dat），补充 16x、17x、19x "
                                "等号段的地区。"));
        // Nothing may follow the fixed lines here. With an http update address the text would end
        // in a notice about it instead.
        EXPECT_TRUE(dialog.info_label->text().endsWith(FIXED_LINES));
        EXPECT_TRUE(dialog.info_label->wordWrap());
        EXPECT_TRUE(dialog.info_label->textInteractionFlags() & Qt::TextSelectableByMouse);
        dialog.close_button->click();
    });
    // Comparing the whole list also shows that exactly one dialog was opened.
    EXPECT_EQ(answers_.dialog_titles, QStringList{QStringLiteral("归属地数据库")});
    EXPECT_FALSE(window->db().operation());
}

TEST_F(DatabaseDialogTest, ButtonsCarryTheirTooltipsAndStyle) {
    auto window = open_window();
    ASSERT_TRUE(wait_for_database(*window));
    DatabaseDialog dialog(window->db().database().get(), window->db().url(), window.get());
    // The order of the rows matters: the loop below also takes it as the order of the buttons from
    // left to right.
    const struct {
        QPushButton* button;
        QString text;
        QString tooltip;
        bool secondary;
    } cases[] = {
        // The build sets no update address.
        {dialog.update_button, QStringLiteral("在线更新"),
         QStringLiteral("此版本不提供在线更新。如需更新，请从可信来源下载 JPHN v3 格式的 phone.dat 文件，"
                        "再点击“导入数据库”导入。"),
         false},
        {dialog.address_button, QStringLiteral("设置更新地址…"),
         QStringLiteral("设置“在线更新”的下载地址（http 或 https），例如公司服务器上的号段表。"), false},
        {dialog.import_button, QStringLiteral("导入数据库"),
         QStringLiteral(
             "选择号段表（CSV、Excel）或 phone.dat；先预览导入结果，确认后在本机保存，无需每次导入。"),
         false},
        {dialog.reset_button, QStringLiteral("恢复内置"),
         QStringLiteral("移除下载或导入的覆盖库，恢复本程序内置的 %1 数据；不删除查询结果。")
             .arg(QString::fromUtf8(DB_DATE)),
         false},
        {dialog.close_button, QStringLiteral("关闭"), QStringLiteral("关闭数据库窗口，保留当前数据库。"),
         true},
    };
    // Starts below zero so that a first button at x = 0 still passes the strict comparison.
    int previous_x = -1;
    // Shown before the positions are read, because the layout places the buttons only when it is
    // activated, which showing the dialog does.
    dialog.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(c.button->text(), c.text);
        EXPECT_EQ(c.button->toolTip(), c.tooltip);
        // Comparing two booleans tests both directions: the close button must have the secondary
        // role and the other four must not.
        EXPECT_EQ(role_of(c.button) == QLatin1String("Secondary"), c.secondary);
        EXPECT_EQ(c.button->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(c.button->window(), &dialog);
        // In this order, left to right.
        EXPECT_GT(c.button->x(), previous_x);
        previous_x = c.button->x();
    }
    // Without an update address the update waits disabled, its tooltip saying why; the others work.
    EXPECT_FALSE(dialog.update_button->isEnabled());
    for (QPushButton* b :
         {dialog.address_button, dialog.import_button, dialog.reset_button, dialog.close_button})
        EXPECT_TRUE(b->isEnabled());
}

TEST_F(DatabaseDialogTest, CancellingTheImportQuestionKeepsTheDialogOpenAndStartsNothing) {
    auto window = open_window();
    ASSERT_TRUE(wait_for_database(*window));
    open_dialog(*window, answers_, [&](DatabaseDialog& dialog) {
        // No file answer has been queued, so the file question counts as cancelled.
        dialog.import_button->click();
        // Guards the access to the first question below and shows that the click asked just once.
        ASSERT_EQ(answers_.file_questions.size(), 1);
        const dialogs::FileQuestion& question = answers_.file_questions[0];
        EXPECT_EQ(question.parent, &dialog);
        EXPECT_EQ(question.mode, dialogs::FileMode::OpenFile);
        EXPECT_EQ(question.caption, QStringLiteral("选择号段表或数据库文件"));
        // Nothing remembered: the user's documents, not the working folder.
        EXPECT_EQ(question.dir, QDir::toNativeSeparators(
                                    QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)));
        // Tables and JPHN files are listed.
        EXPECT_TRUE(question.filter.startsWith(
            QStringLiteral("号段表和数据库 (*.csv *.tsv *.txt *.xlsx *.xlsm *.xls *.dat);;")));
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_FALSE(window->db().operation());
        EXPECT_EQ(part<QLabel>(*window, "status_label")->text(), QStringLiteral("就绪"));
        EXPECT_TRUE(part<QPushButton>(*window, "database_button")->isEnabled());
        dialog.close_button->click();
        EXPECT_FALSE(dialog.isVisible());
        // Rejected is also the result of a dialog that was never closed, so the visibility check
        // before this one is what shows that the button worked.
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    });
    EXPECT_FALSE(window->db().operation());
}

// Each operation closes the dialog as accepted and starts at once, without a confirmation.
TEST_F(DatabaseDialogTest, EachOperationStartsAtOnce) {
    QTemporaryDir files;
    const QString import_file = files.filePath(QStringLiteral("phone.dat"));
    write_file(import_file, small_jphn());
    const struct {
        const char* name;
        // A pointer to the member, not to a button, because each pass gets a new dialog and the
        // button is looked up in that one.
        QPushButton* DatabaseDialog::*button;
        // Empty for an operation that asks for no file. The loop then queues no answer and expects
        // no preview.
        QString chosen_file;
        QString expected_label;
        // While an import runs the dialog stays at hand, to stop it.
        bool stoppable;
    } cases[] = {
        {"reset", &DatabaseDialog::reset_button, QString(), QString::fromUtf8(DB_DATE), false},
        {"import", &DatabaseDialog::import_button, import_file,
         QStringLiteral("导入于 ") + QDate::currentDate().toString(Qt::ISODate), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = open_window();
        ASSERT_TRUE(wait_for_database(*window));
        answers_.messages.clear();
        if (!c.chosen_file.isEmpty())
            answers_.file_answers << dialogs::FileAnswer{{c.chosen_file}, QString()};
        // Neither Accepted nor Rejected, so the check after the dialog fails if the lambda never
        // got as far as storing a result.
        int result = -1;
        int previews = 0;
        open_dialog(*window, answers_, [&](DatabaseDialog& dialog) {
            // The import's preview comes after the dialog has closed: accepted.
            answers_.on_dialog = [&](QDialog& preview) {
                // Counted here and compared after the wait, since the preview appears only once
                // the file has been read.
                ++previews;
                EXPECT_EQ(preview.windowTitle(), QStringLiteral("导入预览"));
                return int(QDialog::Accepted);
            };
            (dialog.*c.button)->click();
            result = dialog.result();
            EXPECT_FALSE(dialog.isVisible());
            // Started while the click is still being handled: nothing asked in between.
            EXPECT_TRUE(window->db().operation());
            EXPECT_EQ(part<QLabel>(*window, "status_label")->text(), QStringLiteral("更新数据库"));
            // The two operations differ here: during an import the database button stays enabled
            // and the cancel button is shown, during a reset neither holds.
            EXPECT_EQ(part<QPushButton>(*window, "database_button")->isEnabled(), c.stoppable);
            EXPECT_EQ(part<QPushButton>(*window, "database_cancel_button")->isVisibleTo(window.get()),
                      c.stoppable);
            EXPECT_FALSE(part<QPushButton>(*window, "start_button")->isEnabled());
        });
        EXPECT_EQ(result, QDialog::Accepted);
        ASSERT_TRUE(wait_for_database(*window));
        // A reset has nothing to preview, so the expected number is 0 for it and 1 for the import.
        EXPECT_EQ(previews, c.chosen_file.isEmpty() ? 0 : 1);
        ASSERT_TRUE(window->db().database());
        EXPECT_EQ(window->db().database()->label(), c.expected_label);
        EXPECT_EQ(part<QLabel>(*window, "status_label")->text(), QStringLiteral("就绪"));
        EXPECT_FALSE(part<QPushButton>(*window, "database_cancel_button")->isVisibleTo(window.get()));
    }
}

// A download that never ends (a byte now and then) is stopped by the user: from the status line, or
// from the database dialog, which offers only that while it runs.
TEST_F(DatabaseDialogTest, ARunningUpdateIsStoppedFromTheStatusLineOrTheDialog) {
    TestHttpServer::Reply drip{200, {}, {}};
    drip.drip_ms = 5;
    TestHttpServer server(drip);
    for (const char* where : {"status line", "dialog"}) {
        SCOPED_TRACE(where);
        auto window = open_window();
        ASSERT_TRUE(wait_for_database(*window));
        const QString label_before = part<QLabel>(*window, "db_label")->text();
        // This build sets no update address, so the test gives the controller that of the local
        // server before it starts the update.
        window->db().set_url(server.url());
        window->db().start(DatabaseMode::Update);
        auto* cancel = part<QPushButton>(*window, "database_cancel_button");
        EXPECT_TRUE(cancel->isVisibleTo(window.get()));
        EXPECT_EQ(cancel->text(), QStringLiteral("取消更新"));
        EXPECT_FALSE(part<QPushButton>(*window, "start_button")->isEnabled());
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.sent() > 0; }, 60000));
        // Both sides are wrapped because comparing two plain char pointers would compare
        // addresses, not the text.
        if (QLatin1String(where) == QLatin1String("status line")) {
            QTest::mouseClick(cancel, Qt::LeftButton);
        } else {
            open_dialog(*window, answers_, [&](DatabaseDialog& dialog) {
                EXPECT_TRUE(dialog.info_label->text().startsWith(QStringLiteral(
                    "正在更新数据库；可点击“取消更新”停止，当前数据库保持不变。\n\n当前数据库：")))
                    << dialog.info_label->text().toStdString();
                for (QPushButton* b : {dialog.update_button, dialog.import_button, dialog.reset_button})
                    EXPECT_FALSE(b->isEnabled());
                // A hidden button could still be clicked from code, so its visibility is checked
                // first.
                ASSERT_TRUE(dialog.cancel_button->isVisible());
                dialog.cancel_button->click();
                EXPECT_FALSE(dialog.isVisible());
            });
        }
        // The click only asks for the stop. This state shows at once, and the wait that follows
        // lets the download really end before the final texts are read.
        EXPECT_EQ(part<QLabel>(*window, "status_label")->text(), QStringLiteral("正在取消"));
        ASSERT_TRUE(wait_for_database(*window));
        const QStringList lines = log_lines(*window);
        EXPECT_TRUE(lines.contains(QStringLiteral("正在取消数据库更新……"))) << lines.join('|').toStdString();
        // value() gives an empty string for an index outside the list, so an empty log fails the
        // comparison instead of reading out of range.
        EXPECT_EQ(lines.value(lines.size() - 1), QStringLiteral("已取消数据库更新，继续使用原数据库。"));
        EXPECT_EQ(part<QLabel>(*window, "status_label")->text(), QStringLiteral("就绪"));
        EXPECT_EQ(part<QLabel>(*window, "db_label")->text(), label_before);
        EXPECT_FALSE(cancel->isVisibleTo(window.get()));
        EXPECT_EQ(part<QLabel>(*window, "outcome_label")->text(),
                  QStringLiteral("已取消数据库更新，继续使用原数据库"));
        EXPECT_TRUE(part<QPushButton>(*window, "start_button")->isEnabled());
        // A stop the user asked for is reported in the log and the outcome label, not in a message
        // box.
        EXPECT_TRUE(answers_.messages.isEmpty());
        // An interrupted download must leave no saved database behind, or the next start could
        // pick it up.
        EXPECT_FALSE(QFileInfo::exists(QDir(data_dir()).filePath(QStringLiteral("phone-v3.dat"))));
    }
}

// Without a window: the dialog only reports the chosen operation, after closing as accepted.
TEST_F(DatabaseDialogTest, ReportsTheChosenOperationBySignal) {
    // The dialog passes the path on and does not load it. In the expected value the separators are
    // the system's, so Windows would give \data\phone.dat.
    const QString import_file = QStringLiteral("/data/phone.dat");
    const struct {
        const char* name;
        DatabaseMode mode;
        QPushButton* DatabaseDialog::*button;
        QString source;
    } cases[] = {
        {"update", DatabaseMode::PreviewUpdate, &DatabaseDialog::update_button, QString()},
        {"import", DatabaseMode::PreviewImport, &DatabaseDialog::import_button, import_file},
        {"reset", DatabaseMode::Reset, &DatabaseDialog::reset_button, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The address is needed for the update case: without one the update button is disabled,
        // and click() does nothing on a disabled button. The null database shows that the choices
        // work before any data is loaded.
        DatabaseDialog dialog(nullptr, QStringLiteral("https://data.example.org/phone-v3.dat"));
        if (!c.source.isEmpty()) answers_.file_answers << dialogs::FileAnswer{{c.source}, QString()};
        QList<std::pair<DatabaseMode, QString>> chosen;
        QObject::connect(&dialog, &DatabaseDialog::operation_chosen, &dialog,
                         [&](DatabaseMode mode, const QString& source) {
                             // The result must be set before the signal goes out, so that a
                             // receiver that starts the operation at once finds the dialog already
                             // accepted.
                             EXPECT_EQ(dialog.result(), QDialog::Accepted);
                             chosen.append({mode, source});
                         });
        dialog.show();
        (dialog.*c.button)->click();
        EXPECT_FALSE(dialog.isVisible());
        // A chosen file in the system's separators.
        EXPECT_EQ(chosen, (QList<std::pair<DatabaseMode, QString>>{{c.mode, native(c.source)}}));
    }
    // Closing reports nothing.
    DatabaseDialog dialog(nullptr, QString());
    // The spy has to exist before the click, as it records only what is sent after it was created.
    QSignalSpy chosen(&dialog, &DatabaseDialog::operation_chosen);
    dialog.show();
    dialog.close_button->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(chosen.isEmpty());
}

}  // namespace
