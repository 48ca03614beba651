#pragma once

#include "store/store_summary.h"

#include <QColor>
#include <QRect>
#include <QString>
#include <QVector>
#include <QWidget>

#include <array>

class QGraphicsSimpleTextItem;
class QHBoxLayout;
class QLabel;
namespace QtCharts {
class QBarSet;
class QChartView;
}  // namespace QtCharts

// The summary of the result list's rows, shown in the results card in place of the list: four
// horizontal bar charts side by side (status, carrier with the brands apart, province, and the cities
// of the filtered province): names beside the bars, counts (grouped by thousands) beyond their ends,
// name, count and share in the tooltip of the bar under the pointer, which alone is marked. Each chart
// shows as many bars as its height holds with a line of text each (at most eight); the rest make one
// "其他 N 项", whose tooltip names them. Clicking a bar asks for that filter on the list.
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
    // What the data in use covers and how to add regions, said in the tooltip of the "无归属地" bar.
    void set_no_region_hint(const QString& hint);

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

    // A bar as drawn, in its chart's coordinates: its name, the bar, its count.
    struct BarLook {
        QString name;
        QRect name_rect;
        QRect bar;
        QString count;
        QRect count_rect;
    };
    // The bars of a panel, top to bottom, and the room they are drawn in (the chart's own rectangle).
    QVector<BarLook> bars(Panel panel) const;
    QRect chart_rect(Panel panel) const;
    // The tooltip of the bar at `index`; what the pointer on it shows.
    QString tooltip(Panel panel, int index) const;
    // The pointer on the bar at `index` (-1: on none): that bar marked, its tooltip shown.
    void hover(Panel panel, int index);
    // The colours of a panel's bars, top to bottom.
    QVector<QColor> bar_colours(Panel panel) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // A bar was clicked: its panel and entry. Entries without a key (no carrier, no region) are never
    // picked: the list has no filter for them.
    void picked(SummaryView::Panel panel, const SummaryEntry& entry);

private:
    QString no_region_hint_;
    struct PanelParts {
        QLabel* title = nullptr;
        QLabel* hint = nullptr;
        QtCharts::QChartView* view = nullptr;
        // What the panel was given: every entry and the whole they are shares of.
        QVector<SummaryEntry> given;
        qint64 whole = 0;
        // The bars on show, top to bottom: entries (the last one the rest, without a key, when some
        // did not fit), their texts, the names beside them and their tooltips.
        QVector<SummaryEntry> entries;
        QStringList labels;
        QStringList names;
        QStringList tips;
        QList<QtCharts::QBarSet*> sets;
        QVector<QColor> colours;
        QList<QGraphicsSimpleTextItem*> name_items;
        QList<QGraphicsSimpleTextItem*> count_items;
        int hovered = -1;
        // The bars the chart's height held when it was drawn.
        int room = 0;
    };
    // Draws the bars of `entries` (with shares of `whole`), or `empty_hint` when there are none.
    void fill(Panel panel, const QVector<SummaryEntry>& entries, qint64 whole, const QString& empty_hint);
    // Draws the panel's given entries with as many bars as its chart holds now.
    void draw(Panel panel);
    // Puts the names and the counts beside the bars once the chart knows where they stand.
    void place_texts(Panel panel);
    // How many bars the panel's chart holds at its height.
    int room(Panel panel) const;
    void show_hint(Panel panel, const QString& text);
    // The bar of entry `index` as drawn, in the chart's coordinates.
    QRectF bar_rect(const PanelParts& parts, int index) const;

    std::array<PanelParts, PANEL_COUNT> panels_;
    QHBoxLayout* row_ = nullptr;
};
