// The summary in the results card: the toggle, the charts' figures for the filtered rows, and the
// filters that clicking a bar sets on the list.
#include "app/summary_view.h"
#include "control/result_list_controller.h"
#include "support/store_fixture.h"
#include "window_fixture.h"

#include "app/arrow_widgets.h"
#include "app/pane_splitter.h"
#include "base/number_format.h"

#include <QApplication>
#include <QChartView>
#include <QComboBox>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolTip>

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
        // High enough for every bar of the generated rows' charts: a lower chart shows fewer.
        window->resize(1366, 900);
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
    for (const QString& line : expected([](const ResultRow& r) { return status_text(r.status); }, all))
        EXPECT_TRUE(statuses.contains(line)) << line.toStdString();
    EXPECT_TRUE(statuses[0].startsWith(QStringLiteral("匹配成功  500 · 83.3%")));
    EXPECT_EQ(view->labels(SummaryView::PROVINCE_PANEL)[0], QStringLiteral("广东  200 · 33.3%"));
    EXPECT_EQ(view->labels(SummaryView::PROVINCE_PANEL).size(), 5);
    EXPECT_TRUE(view->labels(SummaryView::CITY_PANEL).isEmpty());
    EXPECT_FALSE(view->hint(SummaryView::CITY_PANEL).isEmpty());

    // A province bar: the list and the summary follow; the cities of that province appear, and the
    // panels stand where they stood.
    const auto panel_places = [&] {
        QList<QRect> places;
        for (const auto* chart : view->findChildren<QtCharts::QChartView*>())
            places << QRect(chart->mapTo(view, QPoint(0, 0)), chart->size());
        return places;
    };
    const QList<QRect> places = panel_places();
    summary_after(*window, [&] { view->pick(SummaryView::PROVINCE_PANEL, 0); });
    QApplication::processEvents();
    // (The city chart was hidden before: the three charts on show then.)
    ASSERT_EQ(places.size(), SummaryView::PANEL_COUNT);
    EXPECT_EQ(panel_places().mid(0, 3), places.mid(0, 3));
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
              status_text(RowStatus::Matched));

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
    // Each bar keeps a name's room: a low chart shows fewer bars. At laptop size every name is whole; in
    // narrower windows a name may lose its end to the width, never the whole of it.
    auto window = window_with_rows(600);
    summary_after(*window, [&] { part<QPushButton>(*window, "summary_toggle")->click(); });
    SummaryView* view = part<SummaryView>(*window, "summary_view");
    for (const QSize& size : {QSize(1366, 728), QSize(1120, 683), QSize(1008, 600), window->minimumSize()}) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
        window->resize(size);
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        QStringList names;
        for (int panel = 0; panel < SummaryView::PANEL_COUNT; ++panel)
            for (const SummaryView::BarLook& bar : view->bars(SummaryView::Panel(panel)))
                names << bar.name;
        const std::string shown = names.join(u'|').toStdString();
        EXPECT_TRUE(names.contains(QStringLiteral("广东"))) << shown;
        EXPECT_TRUE(names.contains(QStringLiteral("中国移动"))) << shown;
        for (const QString& name : names) {
            EXPECT_NE(name, QStringLiteral("…")) << shown;
            if (size == QSize(1366, 728)) {
                EXPECT_FALSE(name.endsWith(QStringLiteral("…"))) << shown;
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
    summary.statuses = {{status_text(RowStatus::Matched), QString(), summary.total}};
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

namespace {

// Rows of twelve provinces, the first with more than a thousand rows, each a count of its own.
std::vector<ResultRow> many_province_rows() {
    const char* const provinces[] = {"广东", "江苏", "浙江", "山东", "河南", "四川",
                                     "湖北", "湖南", "河北", "福建", "安徽", "内蒙古"};
    std::vector<ResultRow> rows;
    int n = 0;
    for (int p = 0; p < 12; ++p) {
        const int count = p == 0 ? 1250 : 24 * (12 - p);
        for (int i = 0; i < count; ++i) {
            ResultRow row = generated_row(n++);
            row.province = QString::fromUtf8(provinces[p]);
            row.location = row.province + QStringLiteral(" ") + row.city;
            rows.push_back(row);
        }
    }
    return rows;
}

// Every chart fits its room at every size the layout knows: each bar with its whole name beside it
// and its whole count beyond its end, inside the chart; the rest of the provinces in "其他 N 项".
TEST_F(SummaryWindowTest, EveryChartFitsItsRoomAtEverySize) {
    const std::vector<ResultRow> rows = many_province_rows();
    const QString store = home_.filePath(QStringLiteral("provinces.sqlite"));
    write_store(store, rows);
    const struct {
        const char* name;
        QSize available;  // the screen's area without task bars
        QSize window;     // empty: as the window places itself
        bool log_open;
    } cases[] = {
        {"laptop, the log open", {1366, 728}, {}, true},
        {"large screen", {1920, 1040}, {}, true},
        // 1920 × 1080 at 1.5 times: the window lays itself out on 1280 × 693 of its own pixels.
        {"large screen at 1.5 times", {1280, 693}, {}, true},
        {"1024 x 700 window", {1366, 728}, {1024, 700}, false},
        {"1024 x 700 window, the log open", {1366, 728}, {1024, 700}, true},
        {"minimum size", {1366, 728}, {780, 560}, false},
        {"small screen, minimum size", {1024, 600}, {720, 500}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings(QStringLiteral("ZemraSoftware"), QStringLiteral("Carvane")).clear();
        const ScreenLook look(c.available);
        MainWindow w(c.available);
        w.resize(sized_for(w, c.available, c.window));
        w.show();
        ASSERT_TRUE(wait_for_database(w));
        part<PaneSplitter>(w, "splitter")->set_lower_height(c.log_open ? -1 : 0);
        w.list().new_store(store);
        w.list().store_ready();
        summary_after(w, [&] { part<QPushButton>(w, "summary_toggle")->click(); });
        // A chart drawn again for its height is drawn once the layout has settled.
        for (int i = 0; i < 4; ++i) {
            QApplication::processEvents();
            QTest::qWait(10);
        }
        SummaryView* view = part<SummaryView>(w, "summary_view");
        const QFontMetrics metrics(view->font());
        for (const auto panel :
             {SummaryView::STATUS_PANEL, SummaryView::CARRIER_PANEL, SummaryView::PROVINCE_PANEL}) {
            SCOPED_TRACE(int(panel));
            const QVector<SummaryView::BarLook> bars = view->bars(panel);
            const QRect room = view->chart_rect(panel);
            ASSERT_FALSE(bars.isEmpty());
            EXPECT_LE(bars.size(), 8);
            for (int i = 0; i < bars.size(); ++i) {
                const SummaryView::BarLook& bar = bars[i];
                SCOPED_TRACE(bar.name.toStdString());
                EXPECT_TRUE(room.contains(bar.bar)) << "the bar is cut";
                EXPECT_TRUE(room.contains(bar.name_rect)) << "the name is cut";
                EXPECT_TRUE(room.contains(bar.count_rect)) << "the count is cut";
                // Beside the bar, not on it: dark text on the page, never on the bar's colour.
                EXPECT_LE(bar.name_rect.right(), bar.bar.left());
                EXPECT_GE(bar.count_rect.left(), bar.bar.right());
                EXPECT_NE(bar.name, QStringLiteral("…"));
                if (i > 0) {
                    EXPECT_GE(bar.name_rect.top(), bars[i - 1].name_rect.bottom()) << "names run together";
                }
            }
            // Names whole on a laptop's screen.
            if (QByteArray(c.name).startsWith("laptop")) {
                for (const auto& bar : bars)
                    EXPECT_FALSE(bar.name.endsWith(QStringLiteral("…"))) << bar.name.toStdString();
            }
        }
        // Twelve provinces: those that do not fit make the last bar, which names how many.
        const QVector<SummaryView::BarLook> provinces = view->bars(SummaryView::PROVINCE_PANEL);
        ASSERT_GE(provinces.size(), 2);
        EXPECT_EQ(provinces.first().count, QStringLiteral("1,250"));
        EXPECT_EQ(provinces.last().name, QStringLiteral("其他 %1 项").arg(12 - provinces.size() + 1));
        EXPECT_EQ(view->labels(SummaryView::PROVINCE_PANEL).first(),
                  QStringLiteral("广东  1,250 · %1").arg(share_text(1250.0 / double(rows.size()))));
    }
}

// The tooltip of the bar under the pointer stays while the pointer is on it, and only that bar is
// marked; "其他 N 项" names what it holds.
TEST(SummaryViewPointer, OnlyTheBarUnderThePointerIsMarkedAndItsTooltipStays) {
    StoreSummary summary;
    const char* const names[] = {"广东", "江苏", "浙江", "山东", "河南",
                                 "四川", "湖北", "湖南", "河北", "福建"};
    qint64 count = 2000;
    for (const char* name : names) {
        summary.provinces.append({QString::fromUtf8(name), QString(), count});
        summary.total += count;
        count -= 150;
    }
    summary.statuses = {{status_text(RowStatus::Matched), QString(), summary.total}};
    summary.carriers = {{QStringLiteral("中国移动"), QString(), summary.total}};
    SummaryView view;
    view.resize(1200, 260);
    view.show();
    view.show_summary(summary, QString());
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();

    // The ground of the tooltip on show, inside its border and padding.
    const auto tooltip_ground = [] {
        for (QWidget* tip : QApplication::topLevelWidgets())
            if (tip->inherits("QTipLabel") && tip->isVisible()) return tip->grab().toImage().pixelColor(4, 4);
        return QColor();
    };
    QToolTip::showText(view.mapToGlobal(QPoint(0, 0)), QStringLiteral("别处的提示"), &view);
    const QColor usual_ground = tooltip_ground();
    ASSERT_TRUE(usual_ground.isValid());
    QToolTip::hideText();
    ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));

    const auto panel = SummaryView::PROVINCE_PANEL;
    const QVector<QColor> before = view.bar_colours(panel);
    ASSERT_EQ(before.size(), 8);
    view.hover(panel, 2);
    const QVector<QColor> marked = view.bar_colours(panel);
    for (int i = 0; i < marked.size(); ++i)
        EXPECT_EQ(marked[i] != before[i], i == 2) << i;
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), view.tooltip(panel, 2));
    // Drawn like every other tooltip, not on the chart's transparent ground.
    EXPECT_EQ(tooltip_ground(), usual_ground);
    EXPECT_TRUE(view.tooltip(panel, 2).startsWith(QStringLiteral("浙江  1,700 · ")));

    // The chart's own tooltip handling, which hid it after a moment, leaves it alone.
    QtCharts::QChartView* chart = view.findChildren<QtCharts::QChartView*>().at(panel);
    const QPoint on_bar = view.bars(panel)[2].bar.center();
    QHelpEvent help(QEvent::ToolTip, on_bar, chart->viewport()->mapToGlobal(on_bar));
    QApplication::sendEvent(chart->viewport(), &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), view.tooltip(panel, 2));

    view.hover(panel, -1);
    EXPECT_EQ(view.bar_colours(panel), before);

    // The last of eight bars holds the three provinces that did not fit, by name.
    const QString rest = view.tooltip(panel, 7);
    EXPECT_TRUE(rest.startsWith(QStringLiteral("其他 3 项  "))) << rest.toStdString();
    EXPECT_TRUE(rest.contains(QStringLiteral("包括：湖南、河北、福建"))) << rest.toStdString();
}

}  // namespace
