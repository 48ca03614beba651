// The summary in the results card: the toggle, the charts' figures for the filtered rows, and the
// filters that clicking a bar sets on the list.
#include "app/summary_view.h"
#include "control/result_list_controller.h"
#include "support/store_fixture.h"
#include "window_fixture.h"

#include "app/arrow_widgets.h"
#include "base/number_format.h"

#include <QApplication>
#include <QChartView>
#include <QComboBox>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <map>

namespace {

class SummaryWindowTest : public WindowTest {
protected:
    std::unique_ptr<MainWindow> window_with_rows(int rows) {
        rows_ = generated_rows(rows);
        const QString store = home_.filePath(QStringLiteral("summary_%1.sqlite").arg(rows));
        write_store(store, rows_);
        auto window = open_window();
        EXPECT_TRUE(wait_for_database(*window));
        window->list().new_store(store);
        window->list().store_ready();
        return window;
    }
    // Runs `change` and waits until the summary asked for after it is on show.
    static void summary_after(MainWindow& window, const std::function<void()>& change) {
        const ResultListController& list = window.list();
        const qint64 before = list.summary_number();
        change();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return list.summary_number() > before && !list.summary_busy() && !list.debouncing() &&
                       !list.page_busy();
            },
            30000));
    }
    // "name  count · share" for every value of `field` among the rows passing `keep`, most rows first.
    QStringList expected(const std::function<QString(const ResultRow&)>& field,
                         const std::function<bool(const ResultRow&)>& keep) const {
        std::map<QString, qint64> counts;
        qint64 whole = 0;
        for (const ResultRow& row : rows_) {
            if (!keep(row)) continue;
            ++counts[field(row)];
            ++whole;
        }
        std::vector<std::pair<QString, qint64>> sorted(counts.begin(), counts.end());
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        QStringList labels;
        for (const auto& [name, count] : sorted)
            labels << QStringLiteral("%1  %2 · %3")
                          .arg(name, grouped(count), share_text(double(count) / double(whole)));
        return labels;
    }
    std::vector<ResultRow> rows_;
};

TEST_F(SummaryWindowTest, ToggleShowsTheFiguresOfTheFilteredRowsAndBarsSetTheFilters) {
    auto window = window_with_rows(600);
    SummaryView* view = part<SummaryView>(*window, "summary_view");
    EXPECT_EQ(part<QStackedWidget>(*window, "results_stack")->currentWidget(),
              part<QTableView>(*window, "table"));
    summary_after(*window, [&] { part<QPushButton>(*window, "summary_toggle")->click(); });
    EXPECT_EQ(part<QStackedWidget>(*window, "results_stack")->currentWidget(), view);
    EXPECT_TRUE(part<QPushButton>(*window, "summary_toggle")->isChecked());
    EXPECT_FALSE(part<QPushButton>(*window, "list_toggle")->isChecked());
    EXPECT_FALSE(part<ArrowSpinBox>(*window, "page_spin")->isVisibleTo(window.get()));
    EXPECT_TRUE(part<QPushButton>(*window, "export_button")->isVisibleTo(window.get()));

    const auto all = [](const ResultRow&) { return true; };
    const QStringList statuses = view->labels(SummaryView::STATUS_PANEL);
    ASSERT_EQ(statuses.size(), 3);
    for (const QString& line : expected([](const ResultRow& r) { return r.status; }, all))
        EXPECT_TRUE(statuses.contains(line)) << line.toStdString();
    EXPECT_TRUE(statuses[0].startsWith(QStringLiteral("匹配成功  500 · 83.3%")));
    EXPECT_EQ(view->labels(SummaryView::PROVINCE_PANEL)[0], QStringLiteral("广东  200 · 33.3%"));
    EXPECT_EQ(view->labels(SummaryView::PROVINCE_PANEL).size(), 5);
    EXPECT_TRUE(view->labels(SummaryView::CITY_PANEL).isEmpty());
    EXPECT_FALSE(view->hint(SummaryView::CITY_PANEL).isEmpty());

    // A province bar: the list and the summary follow; the cities of that province appear.
    summary_after(*window, [&] { view->pick(SummaryView::PROVINCE_PANEL, 0); });
    EXPECT_EQ(part<ArrowComboBox>(*window, "province_combo")->currentData().toString(),
              QStringLiteral("广东"));
    EXPECT_EQ(part<QLabel>(*window, "count_label")->text(), QStringLiteral("筛选结果 200 条"));
    const auto guangdong = [](const ResultRow& r) { return r.province == QStringLiteral("广东"); };
    QStringList cities = view->labels(SummaryView::CITY_PANEL);
    std::sort(cities.begin(), cities.end());
    QStringList expected_cities = expected([](const ResultRow& r) { return r.city; }, guangdong);
    std::sort(expected_cities.begin(), expected_cities.end());
    EXPECT_EQ(cities, expected_cities);
    EXPECT_EQ(view->labels(SummaryView::CARRIER_PANEL),
              expected(
                  [](const ResultRow& r) {
                      return carrier_label({r.carrier, r.virtual_, 0});
                  },
                  guangdong));

    // A city bar, then a status bar.
    const int shenzhen =
        view->labels(SummaryView::CITY_PANEL).indexOf(QRegularExpression(QStringLiteral("深圳 .*")));
    ASSERT_GE(shenzhen, 0);
    summary_after(*window, [&] { view->pick(SummaryView::CITY_PANEL, shenzhen); });
    EXPECT_EQ(part<ArrowComboBox>(*window, "city_combo")->currentData().toString(), QStringLiteral("深圳"));
    summary_after(*window, [&] { view->pick(SummaryView::STATUS_PANEL, 0); });
    EXPECT_EQ(part<ArrowComboBox>(*window, "status_combo")->currentData().toString(),
              QString::fromUtf8(STATUS_MATCHED));

    // A brand's bar: its base carrier and the brand as the keyword.
    const QStringList carriers = view->labels(SummaryView::CARRIER_PANEL);
    const int brand = carriers.indexOf(QRegularExpression(QStringLiteral(".*小米移动.*")));
    ASSERT_GE(brand, 0) << carriers.join(QLatin1Char('\n')).toStdString();
    summary_after(*window, [&] { view->pick(SummaryView::CARRIER_PANEL, brand); });
    EXPECT_EQ(part<ArrowComboBox>(*window, "carrier_combo")->currentData().toString(),
              QStringLiteral("中国移动"));
    EXPECT_EQ(part<QLineEdit>(*window, "search_edit")->text(), QStringLiteral("小米移动"));
    const auto brand_rows = [](const ResultRow& r) {
        return r.city == QStringLiteral("深圳") && r.virtual_ == QStringLiteral("小米移动");
    };
    EXPECT_EQ(part<QLabel>(*window, "count_label")->text(),
              QStringLiteral("筛选结果 %1 条").arg(std::count_if(rows_.begin(), rows_.end(), brand_rows)));

    // Back to the list: its pages again, and no summary request on the next filter change.
    part<QPushButton>(*window, "list_toggle")->click();
    EXPECT_EQ(part<QStackedWidget>(*window, "results_stack")->currentWidget(),
              part<QTableView>(*window, "table"));
    EXPECT_TRUE(part<ArrowSpinBox>(*window, "page_spin")->isVisibleTo(window.get()));
    const qint64 summaries = window->list().summary_number();
    window->reset_filters();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !window->list().debouncing() && !window->list().page_busy(); }, 30000));
    EXPECT_EQ(window->list().summary_number(), summaries);
}

TEST_F(SummaryWindowTest, NamesBesideTheBarsKeepTheirLineInLowWindows) {
    // The chart library makes "..." of a name whose bar's slot is lower than the name: each bar keeps a
    // name's room, the chart scrolling in a low window. At laptop size every name is whole; in narrower
    // windows a name may lose its end to the width, never the whole of it.
    auto window = window_with_rows(600);
    summary_after(*window, [&] { part<QPushButton>(*window, "summary_toggle")->click(); });
    SummaryView* view = part<SummaryView>(*window, "summary_view");
    for (const QSize& size : {QSize(1366, 728), QSize(1120, 683), QSize(1008, 600), window->minimumSize()}) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
        window->resize(size);
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        QStringList names;
        for (QtCharts::QChartView* chart : view->findChildren<QtCharts::QChartView*>()) {
            if (!chart->isVisibleTo(view)) continue;
            for (QGraphicsItem* item : chart->scene()->items())
                if (auto* text = qgraphicsitem_cast<QGraphicsTextItem*>(item))
                    if (text->isVisible() && !text->toPlainText().isEmpty()) names << text->toPlainText();
        }
        const std::string shown = names.join(u'|').toStdString();
        EXPECT_TRUE(names.contains(QStringLiteral("广东"))) << shown;
        EXPECT_TRUE(names.contains(QStringLiteral("中国移动"))) << shown;
        for (const QString& name : names) {
            EXPECT_NE(name, QStringLiteral("...")) << shown;
            if (size == QSize(1366, 728)) {
                EXPECT_FALSE(name.endsWith(QStringLiteral("..."))) << shown;
            }
        }
    }
}

TEST(SummaryViewNames, LongNamesAreElidedToDistinctNamesAndTheBarsKeepTheWholeOnes) {
    // Brands that elide alike on the right, and two that elide alike at both ends as well.
    const QString tail = QStringLiteral("移动通信服务有限公司营业部");
    StoreSummary summary;
    summary.carriers = {{QStringLiteral("中国移动"), QStringLiteral("远特通信超长品牌名称甲"), 60},
                        {QStringLiteral("中国移动"), QStringLiteral("远特通信超长品牌名称乙"), 50},
                        {QStringLiteral("中国电信"), QStringLiteral("华翔甲") + tail, 40},
                        {QStringLiteral("中国电信"), QStringLiteral("华翔乙") + tail, 30},
                        {QStringLiteral("中国电信"), QStringLiteral("华翔丙") + tail, 20},
                        {QStringLiteral("中国联通"), QString(), 10},
                        {QStringLiteral("中国移动"), QStringLiteral("中国移动卫星电话"), 5}};
    for (const SummaryEntry& entry : summary.carriers)
        summary.total += entry.count;
    summary.statuses = {{QString::fromUtf8(STATUS_MATCHED), QString(), summary.total}};
    SummaryView view;
    view.resize(1300, 400);
    view.show_summary(summary, QString());

    const QStringList names = view.axis_names(SummaryView::CARRIER_PANEL);
    const QStringList labels = view.labels(SummaryView::CARRIER_PANEL);
    ASSERT_EQ(names.size(), summary.carriers.size());
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size())
        << names.join(u'|').toStdString();
    const QFontMetrics metrics(view.font());
    for (int i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i].toStdString());
        const QString whole = carrier_label(summary.carriers[i]);
        EXPECT_LE(metrics.horizontalAdvance(names[i]),
                  SummaryView::NAME_WIDTH * metrics.horizontalAdvance(QChar(0x4e2d)));
        // The bar's text (and tooltip) names it whole.
        EXPECT_TRUE(labels[i].startsWith(whole + QStringLiteral("  "))) << labels[i].toStdString();
    }
    // A carrier's own numbers by its name; a brand by its name after the carrier's short one, elided
    // when long.
    EXPECT_EQ(names[5], QStringLiteral("中国联通"));
    EXPECT_EQ(names[6], QStringLiteral("中国移动卫星电话"));
    EXPECT_TRUE(names[0].startsWith(QStringLiteral("移动·远特"))) << names[0].toStdString();
    EXPECT_TRUE(names[2].startsWith(QStringLiteral("电信·华翔"))) << names[2].toStdString();

    // A click on a bar with an elided name asks for the whole one.
    QVector<SummaryEntry> picked;
    QObject::connect(&view, &SummaryView::picked,
                     [&picked](SummaryView::Panel, const SummaryEntry& entry) { picked << entry; });
    for (int i : {1, 3, 4})
        view.pick(SummaryView::CARRIER_PANEL, i);
    EXPECT_EQ(picked, (QVector<SummaryEntry>{summary.carriers[1], summary.carriers[3], summary.carriers[4]}));
}

}  // namespace
