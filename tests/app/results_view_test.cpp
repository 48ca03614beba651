// The result list in the window: paging, the debounce, the province and city lists, sorting,
// copying, and the filtered export with its endings.
#include "app/arrow_widgets.h"
#include "app/export_dialog.h"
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
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QInputMethodEvent>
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
    // Each key starts the wait for the typing to pause again, and nothing is asked meanwhile. (The
    // keys come one after the other, without the event loop between them: on a slow machine a pause
    // between them could be taken for the typing's end.)
    for (const QString& character : {QStringLiteral("深"), QStringLiteral("圳")}) {
        part<QLineEdit>(*window, "search_edit")->insert(character);
        EXPECT_TRUE(window->list().debouncing());
        EXPECT_EQ(window->list().debounce_timer()->interval(), ResultListController::DEBOUNCE_MS);
        EXPECT_EQ(window->list().request_number(), before);
    }
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !window->list().debouncing() && !window->list().page_busy(); }, 5000));
    EXPECT_EQ(window->list().request_number(), before + 1);
    EXPECT_EQ(window->list().count(), 10);
}

// Typing in a filter jumps to a match: a letter by pinyin, Chinese from an input method by its start.
TEST_F(ResultsViewTest, TypingInAFilterJumpsToAMatch) {
    auto window = window_with_rows(60);
    auto* provinces = part<ArrowComboBox>(*window, "province_combo");
    provinces->setFocus();
    QTest::keyClick(provinces, Qt::Key_G);
    EXPECT_EQ(provinces->currentText(), QStringLiteral("广东"));
    QTest::keyClick(provinces, Qt::Key_G);
    EXPECT_EQ(provinces->currentText(), QStringLiteral("广西"));
    QInputMethodEvent typed;
    typed.setCommitString(QStringLiteral("黑"));
    QApplication::sendEvent(provinces, &typed);
    EXPECT_EQ(provinces->currentText(), QStringLiteral("黑龙江"));
    // Nothing matches: the choice stays.
    QTest::keyClick(provinces, Qt::Key_V);
    EXPECT_EQ(provinces->currentText(), QStringLiteral("黑龙江"));
}

TEST_F(ResultsViewTest, ProvinceAndCityListsFollowTheDatabase) {
    auto window = window_with_rows(60);
    const QStringList provinces = items(part<ArrowComboBox>(*window, "province_combo"));
    ASSERT_EQ(provinces.size(), 32);
    // In the administrative order of every Chinese form.
    EXPECT_EQ(provinces.mid(0, 5), (QStringList{"全部省份", "北京", "天津", "河北", "山西"}));
    EXPECT_EQ(provinces.mid(29), (QStringList{"青海", "宁夏", "新疆"}));

    ask(*window, [&] {
        part<ArrowComboBox>(*window, "province_combo")
            ->setCurrentIndex(provinces.indexOf(QStringLiteral("广东")));
    });
    QStringList cities = items(part<ArrowComboBox>(*window, "city_combo"));
    EXPECT_EQ(cities.takeFirst(), QStringLiteral("全部城市"));
    // By pinyin: 汕头 (shan) before 韶关 (shao) before 深圳 (shen).
    EXPECT_EQ(cities, (QStringList{"潮州", "东莞", "佛山", "广州", "河源", "惠州", "江门",
                                   "揭阳", "茂名", "梅州", "清远", "汕头", "汕尾", "韶关",
                                   "深圳", "阳江", "云浮", "湛江", "肇庆", "中山", "珠海"}));
    EXPECT_EQ(window->list().count(), 20);

    ask(*window, [&] {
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
    EXPECT_GT(items(part<ArrowComboBox>(*window, "city_combo")).size(),
              cities.size() + 1);  // the cities of every province
    EXPECT_EQ(window->list().count(), 60);
}

TEST_F(ResultsViewTest, SortingByHeaderClicks) {
    auto window = window_with_rows(60);
    QHeaderView* header = part<QTableView>(*window, "table")->horizontalHeader();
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
    click(4);
    EXPECT_TRUE(window->list().descending());
    EXPECT_EQ(part<ResultsModel>(*window, "model")->rows()[0].status, RowStatus::Unlisted);
    // A third click goes back to the stored order, with no column marked.
    click(4);
    EXPECT_FALSE(window->list().sort());
    EXPECT_FALSE(window->list().descending());
    EXPECT_EQ(header->sortIndicatorSection(), -1);
    EXPECT_EQ(part<ResultsModel>(*window, "model")->rows()[0], generated_row(0));
    click(0);
    EXPECT_EQ(window->list().sort(), SortKey(Field::Phone));
    EXPECT_FALSE(window->list().descending());
    EXPECT_LT(part<ResultsModel>(*window, "model")->rows()[0].phone,
              part<ResultsModel>(*window, "model")->rows()[1].phone);
}

// The arrows point as in Explorer: ▲ for ascending, ▼ for descending.
TEST_F(ResultsViewTest, TheSortArrowPointsUpForAscending) {
    const ScreenLook look(QSize(1366, 728));
    auto window = window_with_rows(60);
    QHeaderView* header = part<QTableView>(*window, "table")->horizontalHeader();
    // The arrow stands at the section's right end; the caption's dark pixels are left of it.
    const auto arrow_points_up = [&](int column) {
        const QImage image = header->grab().toImage();
        const int right = header->sectionViewportPosition(column) + header->sectionSize(column);
        QList<int> widths;
        for (int y = 0; y < image.height(); ++y) {
            int dark = 0;
            for (int x = right - 22; x < right - 2; ++x)
                if (qGray(image.pixel(x, y)) < 160) ++dark;
            if (dark > 0) widths << dark;
        }
        EXPECT_GE(widths.size(), 3) << "no arrow";
        return !widths.isEmpty() && widths.first() < widths.last();
    };
    ask(*window, [&] { window->change_sort(0); });
    QApplication::processEvents();
    EXPECT_TRUE(arrow_points_up(0));
    ask(*window, [&] { window->change_sort(0); });
    QApplication::processEvents();
    EXPECT_FALSE(arrow_points_up(0));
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

// The row header is as wide as the store's largest row number needs: page 2000 of a million rows
// shows 999,501 whole.
TEST_F(ResultsViewTest, TheRowHeaderFitsTheLargestRowNumber) {
    auto window = window_with_rows(20);
    QHeaderView* header = part<QTableView>(*window, "table")->verticalHeader();
    QueryAnswer answer;
    answer.request = window->list().request_number();
    answer.count = 1000000;
    answer.pages = 2000;
    answer.page = 1999;
    for (int i = 0; i < 500; ++i)
        answer.rows.append(generated_row(i));
    window->list().query_worker()->result(answer);
    QApplication::processEvents();
    ASSERT_EQ(part<ResultsModel>(*window, "model")->headerData(0, Qt::Vertical).toString(),
              QStringLiteral("999501"));
    QFont bold = header->font();
    bold.setWeight(QFont::DemiBold);
    // The text and the style sheet's padding of 7 px on each side.
    EXPECT_GE(header->width(), QFontMetrics(bold).horizontalAdvance(QStringLiteral("1000000")) + 14);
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

class ExportViewTest : public ResultsViewTest {
protected:
    // Starts an export into a new folder through the export dialog, which `choose` may change before
    // it is accepted, and waits for its thread to end. The name the dialog proposed is kept in
    // `proposed_`.
    QString run_export(MainWindow& window, const std::function<void(ExportDialog&)>& choose = {},
                       const std::function<void()>& while_running = {}) {
        const QString folder = home_.filePath(QStringLiteral("导出"));
        answers_.on_dialog = [this, folder, choose](QDialog& dialog) {
            auto* chooser = qobject_cast<ExportDialog*>(&dialog);
            if (!chooser) return int(QDialog::Rejected);
            proposed_ = chooser->file();
            chooser->file_edit->setText(QDir(folder).filePath(QFileInfo(proposed_).fileName()));
            if (choose) choose(*chooser);
            return int(QDialog::Accepted);
        };
        part<QPushButton>(window, "export_button")->click();
        EXPECT_TRUE(window.job().exporter());
        if (while_running) while_running();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window.job().exporter(); }, 60000));
        return folder;
    }
    static void choose_format(ExportDialog& dialog, OutputFormat format) {
        dialog.format_combo->setCurrentIndex(
            dialog.format_combo->findData(stored_name(OUTPUT_FORMATS, format)));
    }
    QString proposed_;
};

// Split by province in the dialog: a new folder named after the file with "_按省份", one file per
// province whose rows add up to the filtered rows, and the list of the files.
TEST_F(ExportViewTest, ASplitExportWritesOneFilePerGroupIntoANewFolder) {
    auto window = window_with_rows(3000);
    const QString folder = run_export(*window, [](ExportDialog& dialog) {
        choose_format(dialog, OutputFormat::Csv);
        dialog.split_combo->setCurrentIndex(
            dialog.split_combo->findData(stored_name(SPLIT_MODES, SplitBy::Province)));
    });
    const QString split =
        QDir(folder).filePath(QFileInfo(proposed_).completeBaseName() + QStringLiteral("_按省份"));
    ASSERT_TRUE(QFileInfo(split).isDir()) << QDir(folder).entryList().join(QLatin1Char(' ')).toStdString();
    qint64 rows = 0;
    int files = 0;
    for (const QString& name : QDir(split).entryList(QDir::Files)) {
        if (name == QStringLiteral("统计.csv")) continue;
        ++files;
        rows += QString::fromUtf8(read_file(QDir(split).filePath(name)).mid(3))
                    .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)
                    .size() -
                1;
    }
    EXPECT_EQ(rows, 3000);
    EXPECT_GT(files, 1);
    EXPECT_TRUE(QFileInfo::exists(QDir(split).filePath(QStringLiteral("统计.csv"))));
}

// The rows of every page that pass the filters shown when the export started, in the list's order:
// sorted by a column, ties in storage order.
TEST_F(ExportViewTest, ExportTakesEveryPageInTheListsOrderWithTheFiltersAtItsStart) {
    auto window = window_with_rows(3000);
    ask(*window, [&] {
        part<ArrowComboBox>(*window, "status_combo")
            ->setCurrentIndex(
                part<ArrowComboBox>(*window, "status_combo")->findData(status_text(RowStatus::Matched)));
    });
    ask(*window, [&] { window->change_sort(column_of(Field::Raw)); });
    ask(*window, [&] { part<QPushButton>(*window, "next_button")->click(); });

    const QString folder = run_export(
        *window,
        [](ExportDialog& dialog) {
            choose_format(dialog, OutputFormat::Csv);
            dialog.summary_box->setChecked(true);
        },
        [&] {
            part<ArrowComboBox>(*window, "status_combo")
                ->setCurrentIndex(0);  // has no effect on the running export
        });
    EXPECT_EQ(answers_.dialog_titles, QStringList{QStringLiteral("导出筛选结果")});
    EXPECT_TRUE(answers_.file_questions.isEmpty());
    // The rows and, beside them, their summary, which was asked for.
    const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0], QFileInfo(proposed_).completeBaseName() + QStringLiteral(".csv"));
    EXPECT_EQ(files[1], QFileInfo(files[0]).completeBaseName() + QStringLiteral("_统计.csv"));
    EXPECT_TRUE(log_lines(*window).contains(QStringLiteral("统计表：") +
                                            QDir::toNativeSeparators(QDir(folder).filePath(files[1]))));
    const QStringList lines = QString::fromUtf8(read_file(QDir(folder).filePath(files[0])).mid(3))
                                  .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    std::vector<ResultRow> matched;
    for (int i = 0; i < 3000; ++i) {
        const ResultRow row = generated_row(i);
        if (row.status == RowStatus::Matched) matched.push_back(row);
    }
    std::stable_sort(matched.begin(), matched.end(),
                     [](const ResultRow& a, const ResultRow& b) { return a.raw.toUtf8() < b.raw.toUtf8(); });
    QStringList expected;
    for (const ResultRow& row : matched) {
        QStringList values;
        for (int column = 0; column < FIELD_COUNT; ++column)
            values << field_text(row, column);
        expected << values.join(QLatin1Char(','));
    }
    EXPECT_EQ(lines.mid(1), expected);
    EXPECT_EQ(part<QLabel>(*window, "status_label")->text(), QStringLiteral("导出完成"));
    EXPECT_EQ(part<QProgressBar>(*window, "progress_bar")->value(), 100);
    EXPECT_TRUE(log_lines(*window).contains(QStringLiteral("开始导出当前条件下的全部匹配记录。")));
    const QString saved =
        QStringLiteral("已导出 2,500 条：") + QDir::toNativeSeparators(QDir(folder).filePath(files[0]));
    EXPECT_TRUE(log_lines(*window).contains(saved));
    // The outcome line names the file, and its button opens the folder.
    EXPECT_EQ(part<QLabel>(*window, "outcome_label")->text(), saved);
    EXPECT_EQ(part<QPushButton>(*window, "outcome_button")->text(), QStringLiteral("打开目录"));
    EXPECT_TRUE(answers_.messages.isEmpty());
}

// The export's own format, whatever the job's "输出" says; a name taken gets "_1"; the companion
// summary file only when asked, a workbook always with its sheet "统计".
TEST_F(ExportViewTest, TheExportHasItsOwnFormatAndNameAndTheSummaryFileOnlyWhenAsked) {
    auto window = window_with_rows(20);
    part<ArrowComboBox>(*window, "format_combo")->setCurrentIndex(0);  // the job's: CSV
    const QString folder = run_export(*window);
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    EXPECT_EQ(QFileInfo(proposed_).fileName(), QStringLiteral("筛选结果_%1.xlsx").arg(today));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files),
              QStringList{QStringLiteral("筛选结果_%1.xlsx").arg(today)});
    const QString book = QDir(folder).filePath(QStringLiteral("筛选结果_%1.xlsx").arg(today));
    EXPECT_TRUE(read_file(book).contains("xl/worksheets/sheet2.xml"));
    EXPECT_EQ(part<QLabel>(*window, "status_label")->text(), QStringLiteral("导出完成"));

    // The same name again, as CSV without the summary box: the name is free, one file.
    run_export(*window, [](ExportDialog& dialog) { choose_format(dialog, OutputFormat::Csv); });
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("筛选结果_%1.csv").arg(today),
                           QStringLiteral("筛选结果_%1.xlsx").arg(today)}));
    // And once more: the taken name gets "_1", never replaced.
    run_export(*window, [](ExportDialog& dialog) { choose_format(dialog, OutputFormat::Csv); });
    EXPECT_TRUE(QDir(folder).exists(QStringLiteral("筛选结果_%1_1.csv").arg(today)));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 3);
}

// The dialog's file follows its format; the system's save dialog may name the file and the format.
TEST_F(ExportViewTest, TheDialogsFileFollowsItsFormatAndTheSaveDialog) {
    ExportDialog dialog(home_.path(), 1234, nullptr);
    EXPECT_EQ(dialog.format(), OutputFormat::Xlsx);
    EXPECT_FALSE(dialog.summary_box->isEnabled());
    choose_format(dialog, OutputFormat::Csv);
    EXPECT_TRUE(dialog.file().endsWith(QStringLiteral(".csv")));
    EXPECT_TRUE(dialog.summary_box->isEnabled());
    dialog.summary_box->setChecked(true);
    EXPECT_TRUE(dialog.summary_file());
    const QString chosen = QDir::toNativeSeparators(home_.filePath(QStringLiteral("客户.xlsx")));
    answers_.file_answers = {dialogs::FileAnswer{{chosen}, QStringLiteral("CSV 文件 (*.csv)")}};
    part<QPushButton>(dialog, "browse_button")->click();
    ASSERT_EQ(answers_.file_questions.size(), 1);
    EXPECT_EQ(answers_.file_questions[0].mode, dialogs::FileMode::SaveFile);
    // The typed extension wins over the filter.
    EXPECT_EQ(dialog.file(), chosen);
    EXPECT_EQ(dialog.format(), OutputFormat::Xlsx);
    EXPECT_FALSE(dialog.summary_file());
}

TEST_F(ExportViewTest, StoppedExportKeepsAPartialFileAndShowsNoBox) {
    auto window = window_with_rows(20000);
    const QString folder = run_export(*window, {}, [&] { window->stop_job(); });
    EXPECT_EQ(part<QLabel>(*window, "status_label")->text(), QStringLiteral("已停止"));
    EXPECT_TRUE(answers_.messages.isEmpty());
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        EXPECT_TRUE(name.contains(QStringLiteral("_部分"))) << name.toStdString();
}

TEST_F(ExportViewTest, FailedExportShowsItsMessage) {
    auto window = window_with_rows(20);
    window->resize(1120, 820);
    QApplication::processEvents();
    part<PaneSplitter>(*window, "splitter")->set_lower_height(0);
    ASSERT_TRUE(part<PaneSplitter>(*window, "splitter")->folded());
    window->list().new_store(home_.filePath(QStringLiteral("gone.sqlite")));
    window->list().store_ready();
    run_export(*window);
    EXPECT_EQ(part<QLabel>(*window, "status_label")->text(), QStringLiteral("导出失败"));
    ASSERT_EQ(answers_.messages.size(), 1);
    EXPECT_EQ(answers_.messages[0].title, QStringLiteral("导出结果"));
    EXPECT_TRUE(answers_.messages[0].text.contains(QStringLiteral("无法打开结果库")));
    // The outcome line says so and the log opens.
    EXPECT_TRUE(part<QLabel>(*window, "outcome_label")->text().startsWith(QStringLiteral("导出失败：")));
    EXPECT_EQ(part<QPushButton>(*window, "outcome_button")->text(), QStringLiteral("查看日志"));
    EXPECT_FALSE(part<PaneSplitter>(*window, "splitter")->folded());
}

}  // namespace
