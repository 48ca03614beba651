#pragma once

#include "store/store_summary.h"

#include <QString>
#include <QVector>
#include <QWidget>

#include <array>

class QLabel;
class QScrollArea;
namespace QtCharts {
class QChartView;
}

// The summary of the result list's rows, shown in the results card in place of the list: four
// horizontal bar charts side by side (status, carrier with the brands apart, province, and the cities
// of the filtered province): names beside the bars, counts at their ends, name, count and share in
// each bar's tooltip; at most eight bars, the rest as one "其他 N 项". Clicking a bar asks for that
// filter on the list.
class SummaryView : public QWidget {
    Q_OBJECT
public:
    enum Panel { STATUS_PANEL, CARRIER_PANEL, PROVINCE_PANEL, CITY_PANEL };
    static constexpr int PANEL_COUNT = 4;

    explicit SummaryView(QWidget* parent = nullptr);

    // Shows `summary`; the city chart holds the cities of `province` (the province filter), or a hint
    // when no province is chosen.
    void show_summary(const StoreSummary& summary, const QString& province);
    // Back to the state before any summary (a new job).
    void clear();

    // The bars of a panel as text, top to bottom ("广东  1,234 · 12.3%", their tooltips); empty while it
    // shows a hint.
    QStringList labels(Panel panel) const;
    // The names beside a panel's bars, top to bottom: a brand's with its carrier short
    // ("联通·小米移动", a brand named after its carrier alone); a name wider than NAME_WIDTH characters' room
    // is elided, to a name no other bar of the panel has (the bar's tooltip names it whole).
    QStringList axis_names(Panel panel) const;
    static constexpr int NAME_WIDTH = 8;
    // The hint a panel shows instead of a chart; empty while it shows one.
    QString hint(Panel panel) const;
    // What a click on the bar at `index` (top to bottom) of `panel` does.
    void pick(Panel panel, int index);

signals:
    // A bar was clicked: its panel and entry. Entries without a key (no carrier, no region) are never
    // picked: the list has no filter for them.
    void picked(SummaryView::Panel panel, const SummaryEntry& entry);

private:
    struct PanelParts {
        QLabel* title = nullptr;
        QLabel* hint = nullptr;
        QScrollArea* scroll = nullptr;
        QtCharts::QChartView* view = nullptr;
        QVector<SummaryEntry> entries;
        QStringList labels;
    };
    // Draws the bars of `entries` (with shares of `whole`), or `empty_hint` when there are none.
    void fill(Panel panel, const QVector<SummaryEntry>& entries, qint64 whole, const QString& empty_hint);
    void show_hint(Panel panel, const QString& text);

    std::array<PanelParts, PANEL_COUNT> panels_;
};
