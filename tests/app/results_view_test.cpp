// The result list in the window: paging, the debounce, the province and city lists, sorting,
// copying, and the filtered export with its endings.
#include "app/arrow_widgets.h"
#include "app/results_model.h"
#include "control/job_controller.h"
#include "control/result_list_controller.h"
#include "results/export_worker.h"
#include "results/query_worker.h"
#include "support/store_fixture.h"
#include "support/test_support.h"
#include "window_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace {

// Opens windows on prepared result stores. The rows come from generated_rows(), so a test can work
// out any expected row with generated_row() from its index. The query worker answers from its own
// thread, which is why changes to the list go through ask() before their effect is checked.
class ResultsViewTest : public WindowTest {
protected:
    // A window whose current job's store holds `rows` generated rows, with the first page on show.
    std::unique_ptr<MainWindow> window_with_rows(int rows) {
        // The row count is part of the name, so stores of different sizes can lie side by side and
        // an existing one is used again.
        store_ = home_.filePath(QStringLiteral("results_%1.sqlite").arg(rows));
        if (!QFile::exists(store_)) write_store(store_, generated_rows(rows));
        auto window = open_window();
        EXPECT_TRUE(wait_for_database(*window));
        ask(*window, [&] {
            // new_store() names the file and store_ready() then lets the list read it, so the
            // order matters.
            window->list().new_store(store_);
            window->list().store_ready();
        });
        return window;
    }
    // Runs `change` and waits until the answer of the request it sent is on show.
    static void ask(MainWindow& window, const std::function<void()>& change) {
        const ResultListController& list = window.list();
        // Read before the change. A higher number afterwards shows that a new request went out, so
        // the answer of an earlier one cannot end the wait.
        const qint64 before = list.request_number();
        change();
        // The request must have been sent, answered and not be followed by a debounced one. A
        // failed read is an answer too. On a time-out the assertion leaves only this function, and
        // the calling test goes on.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return list.request_number() > before && !list.page_busy() && !list.debouncing(); }, 30000))
            << list.request_number() << " " << before << " " << list.page_busy();
    }
    static QStringList items(const QComboBox* combo) {
        QStringList labels;
        for (int i = 0; i < combo->count(); ++i)
            labels << combo->itemText(i);
        return labels;
    }
    QString store_;
};

TEST_F(ResultsViewTest, PagesOf1001RowsAndPageSizeChangeGoesBackToTheFirst) {
    auto window = window_with_rows(1001);
    EXPECT_EQ(part<QLabel>(*window, "count_label")->text(), QStringLiteral("筛选结果 1,001 条"));
    // At 500 rows a page, 1,001 rows make two full pages and a third with a single row.
    EXPECT_EQ(part<QLabel>(*window, "page_label")->text(), QStringLiteral("/ 3 页"));
    EXPECT_FALSE(part<QPushButton>(*window, "prev_button")->isEnabled());
    EXPECT_TRUE(part<QPushButton>(*window, "next_button")->isEnabled());
    EXPECT_TRUE(part<QPushButton>(*window, "export_button")->isEnabled());

    ask(*window, [&] { part<ArrowSpinBox>(*window, "page_spin")->setValue(3); });
    // The controller counts pages from 0 and the spin box from 1, so 3 in the box is page 2 here.
    EXPECT_EQ(window->list().page(), 2);
    ASSERT_EQ(part<ResultsModel>(*window, "model")->rowCount(), 1);
    EXPECT_EQ(part<ResultsModel>(*window, "model")->headerData(0, Qt::Vertical).toString(),
              QStringLiteral("1001"));
    // The last row has index 1000, and its header shows 1001.
    EXPECT_EQ(part<ResultsModel>(*window, "model")->rows()[0], generated_row(1000));
    EXPECT_TRUE(part<QPushButton>(*window, "prev_button")->isEnabled());
    EXPECT_FALSE(part<QPushButton>(*window, "next_button")->isEnabled());
    EXPECT_EQ(part<QLabel>(*window, "count_label")->toolTip(),
              QStringLiteral("全部页面共 1,001 条匹配；当前页 1 条。"));

    ask(*window, [&] { part<ArrowComboBox>(*window, "size_combo")->setCurrentIndex(0); });  // 200 a page
    EXPECT_EQ(window->list().page(), 0);
    EXPECT_EQ(part<ArrowSpinBox>(*window, "page_spin")->value(), 1);
    // At 200 rows a page, 1,001 rows fill five pages and leave one row for a sixth.
    EXPECT_EQ(part<ArrowSpinBox>(*window, "page_spin")->maximum(), 6);
    EXPECT_EQ(part<ResultsModel>(*window, "model")->rowCount(), 200);

    ask(*window, [&] { window->list().move_page(-1); });  // clamped at the first page
    EXPECT_EQ(window->list().page(), 0);
    ask(*window, [&] { part<QPushButton>(*window, "next_button")->click(); });
    // The second page starts after the first 200 rows.
    EXPECT_EQ(part<ResultsModel>(*window, "model")->headerData(0, Qt::Vertical).toString(),
              QStringLiteral("201"));

    // No matching rows.
    ask(*window, [&] { part<QLineEdit>(*window, "search_edit")->setText(QStringLiteral("没有这个")); });
    EXPECT_EQ(part<QLabel>(*window, "count_label")->text(), QStringLiteral("筛选结果 0 条"));
    EXPECT_EQ(part<QLabel>(*window, "page_label")->text(), QStringLiteral("/ 1 页"));
    EXPECT_EQ(part<ArrowSpinBox>(*window, "page_spin")->minimum(), 1);
    // With no rows the range of the box is 1 to 1 and not 1 to 0, and both page buttons are off.
    EXPECT_EQ(part<ArrowSpinBox>(*window, "page_spin")->maximum(), 1);
    EXPECT_FALSE(part<QPushButton>(*window, "prev_button")->isEnabled());
    EXPECT_FALSE(part<QPushButton>(*window, "next_button")->isEnabled());
    EXPECT_FALSE(part<QPushButton>(*window, "export_button")->isEnabled());
    EXPECT_EQ(part<ResultsModel>(*window, "model")->rowCount(), 0);
}

TEST_F(ResultsViewTest, TypingSendsOneRequestAfterTheLastKey) {
    auto window = window_with_rows(60);
    const qint64 before = window->list().request_number();
    // The keys come 100 ms apart, less than the 300 ms debounce, so the second has to restart the
    // wait. The check below comes about 200 ms after the last key; a timer still counting from the
    // first key would be due by then.
    for (const QString& character : {QStringLiteral("深"), QStringLiteral("圳")}) {
        part<QLineEdit>(*window, "search_edit")->insert(character);
        QTest::qWait(100);
    }
    QTest::qWait(100);
    EXPECT_EQ(window->list().request_number(), before);  // still waiting for the typing to pause
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !window->list().debouncing() && !window->list().page_busy(); }, 5000));
    // One request for two keys: the first character alone was never searched for.
    EXPECT_EQ(window->list().request_number(), before + 1);
    EXPECT_EQ(window->list().count(), 10);
}

TEST_F(ResultsViewTest, ProvinceAndCityListsFollowTheDatabase) {
    auto window = window_with_rows(60);
    const QStringList provinces = items(part<ArrowComboBox>(*window, "province_combo"));
    // The entry for all provinces and 31 provinces.
    ASSERT_EQ(provinces.size(), 32);
    // The names are in the order of their character codes, not of their pronunciation: 上 is
    // U+4E0A, 云 U+4E91, 内 U+5185 and 北 U+5317.
    EXPECT_EQ(provinces.mid(0, 5), (QStringList{"全部省份", "上海", "云南", "内蒙古", "北京"}));
    EXPECT_EQ(provinces.mid(29), (QStringList{"陕西", "青海", "黑龙江"}));

    ask(*window, [&] {
        part<ArrowComboBox>(*window, "province_combo")
            ->setCurrentIndex(provinces.indexOf(QStringLiteral("广东")));
    });
    QStringList cities = items(part<ArrowComboBox>(*window, "city_combo"));
    // Takes the entry for all cities off the list, so the rest can be checked for order.
    EXPECT_EQ(cities.takeFirst(), QStringLiteral("全部城市"));
    EXPECT_TRUE(cities.contains(QStringLiteral("深圳")));
    QStringList sorted = cities;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(cities, sorted);
    EXPECT_EQ(window->list().count(), 20);

    ask(*window, [&] {
        // Looks the city up by the data of the item and not by its position, which depends on the
        // database.
        part<ArrowComboBox>(*window, "city_combo")
            ->setCurrentIndex(part<ArrowComboBox>(*window, "city_combo")->findData(QStringLiteral("深圳")));
    });
    EXPECT_EQ(window->list().count(), 10);
    // A newly loaded database keeps the province, rebuilds the cities and asks again.
    ask(*window, [&] { emit window->db().loaded(window->db().database()); });
    EXPECT_EQ(part<ArrowComboBox>(*window, "province_combo")->currentText(), QStringLiteral("广东"));
    EXPECT_EQ(part<ArrowComboBox>(*window, "city_combo")->currentIndex(), 0);
    EXPECT_EQ(window->list().count(), 20);

    ask(*window, [&] { part<QPushButton>(*window, "reset_button")->click(); });
    EXPECT_EQ(part<ArrowComboBox>(*window, "province_combo")->currentIndex(), 0);
    // The 1 stands for the entry for all cities, which was taken off `cities` above but is part of
    // this list.
    EXPECT_GT(items(part<ArrowComboBox>(*window, "city_combo")).size(),
              cities.size() + 1);  // the cities of every province
    EXPECT_EQ(window->list().count(), 60);
}

TEST_F(ResultsViewTest, SortingByHeaderClicks) {
    auto window = window_with_rows(60);
    QHeaderView* header = part<QTableView>(*window, "table")->horizontalHeader();
    // Clicks 5 pixels inside the left edge of the column and half way down the header. The event
    // goes to the viewport, which is the widget that gets mouse input in a scrolling view.
    const auto click = [&](int column) {
        ask(*window, [&] {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
        });
    };
    click(4);
    EXPECT_EQ(window->list().sort(), SortKey(Field::Status));
    EXPECT_FALSE(window->list().descending());
    EXPECT_EQ(header->sortIndicatorSection(), 4);
    EXPECT_EQ(part<ResultsModel>(*window, "model")->rows()[0].status, RowStatus::Matched);  // U+5339 first
    // A second click on the same column turns the order round and keeps the column.
    click(4);
    EXPECT_TRUE(window->list().descending());
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // By character code 匹 (U+5339) comes before 无 (U+65E0) and 未 (U+672A), so the unlisted rows
    // lead when the order is descending.
    EXPECT_EQ(part<ResultsModel>(*window, "model")->rows()[0].status, RowStatus::Unlisted);
    click(0);
    EXPECT_EQ(window->list().sort(), SortKey(Field::Phone));
    // A new column starts ascending, whatever direction the last one had.
    EXPECT_FALSE(window->list().descending());
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_LT(part<ResultsModel>(*window, "model")->rows()[0].phone,
              part<ResultsModel>(*window, "model")->rows()[1].phone);
}

TEST_F(ResultsViewTest, CopyTakesSelectedRowsTopToBottom) {
    auto window = window_with_rows(20);
    QItemSelectionModel* selection = part<QTableView>(*window, "table")->selectionModel();
    // Selected out of order on purpose: the copy must follow the rows on the screen, 2, 5, 9, and
    // not the order of the clicks.
    for (int row : {5, 2, 9})
        selection->select(part<ResultsModel>(*window, "model")->index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The shortcut belongs to the table, so the table needs the focus before the key is sent.
    part<QTableView>(*window, "table")->setFocus();
    QTest::keyClick(part<QTableView>(*window, "table"), Qt::Key_C, Qt::ControlModifier);
    const QStringList expected{generated_row(2).phone, generated_row(5).phone, generated_row(9).phone};
    EXPECT_EQ(QApplication::clipboard()->text(), expected.join(QLatin1Char('\n')));
    EXPECT_EQ(log_lines(*window).last(), QStringLiteral("已复制 3 个号码。"));

    // With `true` the copy holds whole rows, one to a line, with the 12 columns separated by tabs.
    window->copy_numbers(true);
    const QStringList lines = QApplication::clipboard()->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);
    const ResultRow row = generated_row(2);
    EXPECT_EQ(lines[0].split(QLatin1Char('\t')).size(), 12);
    EXPECT_EQ(lines[0].split(QLatin1Char('\t'))[9], QString::number(row.row_no));
    // An empty field still takes its place between two tabs, or the later columns would shift.
    EXPECT_EQ(lines[0].split(QLatin1Char('\t'))[3], QString());
    EXPECT_EQ(log_lines(*window).last(), QStringLiteral("已复制 3 行完整记录。"));

    // Ctrl+C elsewhere copies nothing; nothing selected copies nothing.
    QApplication::clipboard()->clear();
    part<QLineEdit>(*window, "search_edit")->setFocus();
    QTest::keyClick(part<QLineEdit>(*window, "search_edit"), Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QApplication::clipboard()->text().isEmpty());
    selection->clearSelection();
    const int lines_before = log_lines(*window).size();
    // With nothing selected there is no log line either.
    window->copy_numbers();
    EXPECT_EQ(log_lines(*window).size(), lines_before);
}

TEST_F(ResultsViewTest, AnswersOfSupersededRequestsAreDropped) {
    auto window = window_with_rows(20);
    QueryAnswer stale;
    // One below the current number, as if the answer had been overtaken by a later request.
    stale.request = window->list().request_number() - 1;
    stale.count = 999;
    QueryWorker* service = window->list().query_worker();
    // Both signals are sent in the worker's name, which makes the late arrival happen at a known
    // moment instead of depending on thread timing.
    emit service->result(stale);
    emit service->failed(stale.request, QStringLiteral("旧的"));
    EXPECT_EQ(window->list().count(), 20);
    EXPECT_EQ(part<ResultsModel>(*window, "model")->rowCount(), 20);
    EXPECT_FALSE(log_lines(*window).last().contains(QStringLiteral("旧的")));

    // The file does not exist, so the current request fails. Unlike the stale failure above, this
    // one must reach the log.
    ask(*window, [&] {
        window->list().new_store(home_.filePath(QStringLiteral("gone.sqlite")));
        window->list().store_ready();
    });
    EXPECT_TRUE(log_lines(*window).last().startsWith(QStringLiteral("读取结果列表失败：")));
    EXPECT_EQ(part<ResultsModel>(*window, "model")->rowCount(), 20);  // the page on show stays
}

// Adds a helper that carries an export from the button to its end, so the tests differ only in the
// store, the filters and what happens meanwhile.
class ExportViewTest : public ResultsViewTest {
protected:
    // Starts an export into a new folder and waits for its thread to end.
    QString run_export(MainWindow& window, const std::function<void()>& while_running = {}) {
        const QString folder = home_.filePath(QStringLiteral("导出"));
        // Queued before the click, because the click asks for the folder before it returns.
        answers_.file_answers.append({{folder}, {}});
        part<QPushButton>(window, "export_button")->click();
        EXPECT_TRUE(window.job().exporter());
        // The event loop has not turned since the click, so the window has not yet handled the end
        // of the export, however fast its thread was.
        if (while_running) while_running();
        // The exporter becomes null once its end has been handled, so status, log and boxes are
        // final afterwards.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window.job().exporter(); }, 60000));
        return folder;
    }
};

TEST_F(ExportViewTest, ExportTakesEveryPageInStorageOrderWithTheFiltersAtItsStart) {
    auto window = window_with_rows(3000);
    ask(*window, [&] {
        part<ArrowComboBox>(*window, "status_combo")
            ->setCurrentIndex(
                part<ArrowComboBox>(*window, "status_combo")->findData(status_text(RowStatus::Matched)));
    });
    // The sort by the last column and the move to the second page change only the view. The export
    // below must still hold all matching rows in the order of the store.
    ask(*window, [&] { window->change_sort(11); });
    ask(*window, [&] { part<QPushButton>(*window, "next_button")->click(); });

    const QString folder = run_export(*window, [&] {
        part<ArrowComboBox>(*window, "status_combo")
            ->setCurrentIndex(0);  // has no effect on the running export
    });
    ASSERT_EQ(answers_.file_questions.size(), 1);
    EXPECT_EQ(answers_.file_questions[0].caption, QStringLiteral("选择筛选结果保存目录"));
    // The rows and, beside them, their summary.
    const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 2);
    EXPECT_TRUE(files[0].startsWith(QStringLiteral("筛选结果_")) &&
                files[0].endsWith(QStringLiteral(".csv")));
    EXPECT_EQ(files[1], QFileInfo(files[0]).completeBaseName() + QStringLiteral("_统计.csv"));
    EXPECT_TRUE(log_lines(*window).contains(QStringLiteral("统计表：") + QDir(folder).filePath(files[1])));
    // The text is decoded after the first three bytes, the length of a UTF-8 byte order mark, and
    // the lines end in CR LF.
    const QStringList lines = QString::fromUtf8(read_file(QDir(folder).filePath(files[0])).mid(3))
                                  .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QStringList expected;
    for (int i = 0; i < 3000; ++i) {
        const ResultRow row = generated_row(i);
        if (row.status != RowStatus::Matched) continue;
        QStringList values;
        for (int column = 0; column < FIELD_COUNT; ++column)
            values << field_text(row, column);
        // Joined without quoting, which matches the file as long as no generated value holds a
        // comma, a quote or a line break.
        expected << values.join(QLatin1Char(','));
    }
    // The first line holds the column titles and is left out of the comparison.
    EXPECT_EQ(lines.mid(1), expected);
    EXPECT_EQ(part<QLabel>(*window, "status_label")->text(), QStringLiteral("导出完成"));
    EXPECT_EQ(part<QProgressBar>(*window, "progress_bar")->value(), 100);
    EXPECT_TRUE(log_lines(*window).contains(QStringLiteral("开始导出当前条件下的全部匹配记录。")));
    // Of the 3,000 generated rows 2,500 match, so the count shows that the filter set at the start
    // was used and not the one chosen during the run.
    EXPECT_TRUE(
        log_lines(*window).contains(QStringLiteral("已导出 2,500 条：") + QDir(folder).filePath(files[0])));
    EXPECT_TRUE(answers_.messages.isEmpty());
}

TEST_F(ExportViewTest, TheChosenFormatMakesAWorkbookThatHoldsItsSummary) {
    auto window = window_with_rows(20);
    // The second format is the workbook. Its summary goes inside, so one file is expected where
    // the CSV export leaves two.
    part<ArrowComboBox>(*window, "format_combo")->setCurrentIndex(1);
    const QString folder = run_export(*window);
    const QStringList files = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files[0].startsWith(QStringLiteral("筛选结果_")) &&
                files[0].endsWith(QStringLiteral(".xlsx")))
        << files[0].toStdString();
    EXPECT_EQ(part<QLabel>(*window, "status_label")->text(), QStringLiteral("导出完成"));
}

TEST_F(ExportViewTest, StoppedExportKeepsAPartialFileAndShowsNoBox) {
    // Many rows, so that the stop request reaches an export that still has work to do.
    auto window = window_with_rows(20000);
    const QString folder = run_export(*window, [&] { window->stop_job(); });
    EXPECT_EQ(part<QLabel>(*window, "status_label")->text(), QStringLiteral("已停止"));
    EXPECT_TRUE(answers_.messages.isEmpty());
    // Each file left behind must be marked as partial in its name. A stop before anything was
    // written may leave none, which the loop accepts.
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        EXPECT_TRUE(name.contains(QStringLiteral("_部分"))) << name.toStdString();
}

TEST_F(ExportViewTest, FailedExportShowsItsMessage) {
    auto window = window_with_rows(20);
    // The list now points to a store that does not exist, so the export fails when it tries to
    // open it.
    window->list().new_store(home_.filePath(QStringLiteral("gone.sqlite")));
    window->list().store_ready();
    run_export(*window);
    EXPECT_EQ(part<QLabel>(*window, "status_label")->text(), QStringLiteral("导出失败"));
    // A failure is shown in a box, while the stop in the test above, which the user asked for, is
    // not.
    ASSERT_EQ(answers_.messages.size(), 1);
    EXPECT_EQ(answers_.messages[0].title, QStringLiteral("导出结果"));
    EXPECT_TRUE(answers_.messages[0].text.contains(QStringLiteral("无法打开结果库")));
}

}  // namespace
