// The result list's controller without a window: filters and the first page, page moves, sorting,
// dropped answers of superseded requests, and the refresh of a store that a running job still fills.
#include "control/result_list_controller.h"
#include "store/store_writer.h"
#include "support/store_fixture.h"

#include <gtest/gtest.h>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <vector>

namespace {

// A controller on a store, and everything it reports, on this thread.
class ResultListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        QObject::connect(&list_, &ResultListController::page_ready, &list_,
                         [this](const QueryAnswer& answer) { pages_.push_back(answer); });
        QObject::connect(&list_, &ResultListController::page_failed, &list_,
                         [this](const QString& message) { failures_ << message; });
        QObject::connect(&list_, &ResultListController::summary_ready, &list_,
                         [this](const StoreSummary& summary, const QString& province) {
                             summaries_.push_back(summary);
                             summary_provinces_ << province;
                         });
        QObject::connect(&list_, &ResultListController::summary_failed, &list_,
                         [this](const QString& message) { failures_ << message; });
    }

    // A finished store of generated_row(0 … rows-1), opened as the current job's.
    void open_store(int rows, int page_size = 200) {
        rows_ = generated_rows(rows);
        const QString path = dir_.filePath(QStringLiteral("results_%1.sqlite").arg(rows));
        write_store(path, rows_);
        list_.set_filters({}, page_size);
        list_.new_store(path);
        ask([&] { list_.store_ready(); });
    }
    // Runs `change` and waits until the page request it led to has answered, the pause included.
    void ask(const std::function<void()>& change) {
        const qint64 before = list_.request_number();
        change();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return list_.request_number() > before && !list_.page_busy() && !list_.debouncing(); },
            30000));
        ASSERT_FALSE(pages_.empty());
        ASSERT_EQ(pages_.back().request, list_.request_number());
    }
    // The rows of generated_row(0 … ) that pass `filters`, in storage order.
    std::vector<ResultRow> passing(const Filters& filters) const {
        std::vector<ResultRow> kept;
        for (const ResultRow& row : rows_)
            if (passes_filters(row, filters)) kept.push_back(row);
        return kept;
    }

    QTemporaryDir dir_;
    ResultListController list_;
    std::vector<ResultRow> rows_;
    std::vector<QueryAnswer> pages_;
    std::vector<StoreSummary> summaries_;
    QStringList summary_provinces_;
    QStringList failures_;
};

Filters province(const char* name) {
    Filters filters;
    filters.province = QString::fromUtf8(name);
    return filters;
}

TEST_F(ResultListTest, FiltersGoBackToTheFirstPageAndAskOnceTheChangesPause) {
    open_store(1001);
    EXPECT_EQ(list_.count(), 1001);
    EXPECT_EQ(list_.pages(), 6);
    EXPECT_EQ(list_.page(), 0);
    ask([&] { list_.jump_page(3); });
    EXPECT_EQ(list_.page(), 3);
    EXPECT_EQ(pages_.back().rows.front(), rows_[600]);

    // Two changes in a row (a province, then a keyword and a page size): one request, after the pause.
    const qint64 before = list_.request_number();
    const std::size_t answers = pages_.size();
    ask([&] {
        list_.change_filters(province("广东"), 50);
        EXPECT_EQ(list_.page(), 0);
        Filters both = province("广东");
        both.search = QStringLiteral("深圳");
        list_.change_filters(both, 50);
        EXPECT_TRUE(list_.debouncing());
        EXPECT_EQ(list_.request_number(), before);
    });
    EXPECT_EQ(list_.request_number(), before + 1);
    EXPECT_EQ(pages_.size(), answers + 1);
    Filters both = province("广东");
    both.search = QStringLiteral("深圳");
    const std::vector<ResultRow> expected = passing(both);
    ASSERT_GT(expected.size(), 50u);
    EXPECT_EQ(list_.count(), static_cast<qint64>(expected.size()));
    EXPECT_EQ(list_.page_size(), 50);
    EXPECT_EQ(list_.pages(), static_cast<int>((expected.size() + 49) / 50));
    ASSERT_EQ(pages_.back().rows.size(), 50);
    EXPECT_EQ(pages_.back().rows.front(), expected.front());
    EXPECT_EQ(pages_.back().rows.back(), expected[49]);
}

TEST_F(ResultListTest, PageMovesStayWithinThePagesOfTheLastAnswer) {
    open_store(450);  // pages of 200, 200 and 50
    ask([&] { list_.move_page(-1); });
    EXPECT_EQ(list_.page(), 0);
    ask([&] { list_.move_page(1); });
    EXPECT_EQ(list_.page(), 1);
    EXPECT_EQ(pages_.back().rows.front(), rows_[200]);
    ask([&] { list_.move_page(5); });
    EXPECT_EQ(list_.page(), 2);
    ASSERT_EQ(pages_.back().rows.size(), 50);
    EXPECT_EQ(pages_.back().rows.back(), rows_[449]);
    // A page past the end (a number typed before the count shrank): the service serves the last one.
    ask([&] { list_.jump_page(9); });
    EXPECT_EQ(list_.page(), 2);
}

TEST_F(ResultListTest, SortingTogglesTheDirectionOfOneFieldAndStartsAtTheFirstPage) {
    open_store(300);
    ask([&] { list_.jump_page(1); });
    ask([&] { EXPECT_TRUE(list_.sort_by(4)); });
    EXPECT_EQ(list_.sort(), SortKey(Field::Status));
    EXPECT_FALSE(list_.descending());
    EXPECT_EQ(list_.page(), 0);
    EXPECT_EQ(pages_.back().rows.front().status, RowStatus::Matched);
    ask([&] { EXPECT_TRUE(list_.sort_by(4)); });
    EXPECT_TRUE(list_.descending());
    EXPECT_EQ(pages_.back().rows.front().status, RowStatus::Unlisted);
    ask([&] { EXPECT_TRUE(list_.sort_by(0)); });
    EXPECT_EQ(list_.sort(), SortKey(Field::Phone));
    EXPECT_FALSE(list_.descending());
    const QVector<ResultRow>& rows = pages_.back().rows;
    for (int i = 1; i < rows.size(); ++i)
        EXPECT_LT(rows[i - 1].phone, rows[i].phone);

    // A column that is no field changes nothing and asks for nothing.
    const qint64 before = list_.request_number();
    for (const int column : {-1, FIELD_COUNT}) {
        EXPECT_FALSE(list_.sort_by(column));
        EXPECT_EQ(list_.sort(), SortKey(Field::Phone));
        EXPECT_FALSE(list_.descending());
    }
    EXPECT_EQ(list_.request_number(), before);
}

TEST_F(ResultListTest, AnswersOfSupersededRequestsAndOfAnEarlierStoreAreDropped) {
    open_store(120);
    list_.set_summary_shown(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list_.summary_busy(); }, 30000));
    ASSERT_EQ(summaries_.size(), 1u);

    // Late answers and failures of older requests, as the service would deliver them.
    QueryAnswer stale;
    stale.request = list_.request_number() - 1;
    stale.count = 999;
    SummaryAnswer stale_summary;
    stale_summary.request = list_.summary_number() - 1;
    QueryWorker* service = list_.query_worker();
    emit service->result(stale);
    emit service->failed(stale.request, QStringLiteral("旧的"));
    emit service->summary_result(stale_summary);
    emit service->summary_failed(stale_summary.request, QStringLiteral("旧的"));
    EXPECT_EQ(list_.count(), 120);
    EXPECT_EQ(pages_.size(), 1u);
    EXPECT_EQ(summaries_.size(), 1u);
    EXPECT_TRUE(failures_.isEmpty());

    // Two requests in a row, the second with other filters: only the newer one is answered.
    ask([&] {
        list_.refresh();
        list_.set_filters(province("北京"), 200);
        list_.refresh();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list_.summary_busy(); }, 30000));
    QTest::qWait(200);
    EXPECT_EQ(pages_.size(), 2u);
    EXPECT_EQ(list_.count(), 20);
    EXPECT_EQ(summaries_.size(), 2u);
    EXPECT_EQ(summaries_.back().total, 20);
    EXPECT_EQ(summary_provinces_.back(), QStringLiteral("北京"));

    // A new job's store: what the old one still answers is dropped, and nothing is asked before the
    // new store is ready.
    list_.refresh();
    list_.new_store(dir_.filePath(QStringLiteral("next.sqlite")));
    EXPECT_EQ(list_.count(), 0);
    EXPECT_FALSE(list_.page_busy());
    EXPECT_FALSE(list_.summary_busy());
    const qint64 asked = list_.request_number();
    list_.refresh();
    list_.set_summary_shown(true);
    QTest::qWait(500);
    EXPECT_EQ(list_.request_number(), asked);
    EXPECT_EQ(pages_.size(), 2u);
    EXPECT_EQ(summaries_.size(), 2u);
    EXPECT_TRUE(failures_.isEmpty());
}

TEST_F(ResultListTest, AStoreThatCannotBeReadIsReportedForTheListAndTheSummary) {
    list_.set_summary_shown(true);
    list_.new_store(dir_.filePath(QStringLiteral("gone.sqlite")));
    list_.store_ready();
    ASSERT_TRUE(QTest::qWaitFor([&] { return failures_.size() == 2; }, 30000));
    for (const QString& kind :
         {QStringLiteral("读取结果列表失败：无法打开结果库"), QStringLiteral("读取统计失败：无法打开结果库")})
        EXPECT_EQ(failures_.filter(QRegularExpression(QLatin1Char('^') + kind)).size(), 1)
            << failures_.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(list_.page_busy());
    EXPECT_FALSE(list_.summary_busy());
    EXPECT_TRUE(pages_.empty());
}

// While a job adds rows, the refresh alone brings the count and the summary up to date; once it has
// ended the list stays as it is.
TEST_F(ResultListTest, RefreshWhileAJobAddsRowsUpdatesTheCountAndTheSummary) {
    const QString path = dir_.filePath(QStringLiteral("running.sqlite"));
    StoreWriter store(path);
    int added = 0;
    // Rows as the scan adds them, committed at once.
    const auto add = [&](int count) {
        for (int i = 0; i < count; ++i, ++added) {
            store.next_row() = generated_row(added);
            store.add_row();
        }
        store.flush();
    };
    add(100);
    list_.set_filters({}, 200);
    list_.new_store(path);
    list_.set_summary_shown(true);
    list_.set_job_running(true);
    list_.store_ready();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return list_.count() == 100 && !summaries_.empty() && summaries_.back().total == 100; },
        30000));

    const qint64 pages_asked = list_.request_number();
    const qint64 summaries_asked = list_.summary_number();
    add(150);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return list_.count() == 250 && summaries_.back().total == 250; }, 30000))
        << list_.count() << " " << summaries_.back().total;
    EXPECT_GT(list_.request_number(), pages_asked);
    EXPECT_GT(list_.summary_number(), summaries_asked);
    EXPECT_EQ(pages_.back().rows.size(), 200);
    EXPECT_EQ(list_.pages(), 2);

    // The job has ended: no more refreshes.
    list_.set_job_running(false);
    QTest::qWait(list_.refresh_timer()->interval() / 2);
    const qint64 settled = list_.request_number();
    add(50);
    QTest::qWait(2 * list_.refresh_timer()->interval() + 200);
    EXPECT_EQ(list_.request_number(), settled);
    EXPECT_EQ(list_.count(), 250);
    EXPECT_TRUE(failures_.isEmpty());
}

TEST_F(ResultListTest, NothingIsAskedAfterClose) {
    open_store(30);
    list_.set_job_running(true);
    list_.close();
    const qint64 pages_asked = list_.request_number();
    const qint64 summaries_asked = list_.summary_number();
    list_.refresh();
    list_.set_summary_shown(true);
    list_.change_filters(province("广东"), 200);
    list_.move_page(1);
    EXPECT_FALSE(list_.refresh_timer()->isActive());
    QTest::qWait(list_.refresh_timer()->interval() + 200);
    EXPECT_EQ(list_.request_number(), pages_asked);
    EXPECT_EQ(list_.summary_number(), summaries_asked);
    EXPECT_TRUE(list_.end_service(5000));
    EXPECT_TRUE(list_.query_worker()->isFinished());
}

}  // namespace
