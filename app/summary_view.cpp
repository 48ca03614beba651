#include "app/summary_view.h"

#include "app/results_model.h"
#include "app/style.h"
#include "base/number_format.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QHorizontalStackedBarSeries>
#include <QLabel>
#include <QScrollArea>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

using namespace QtCharts;

namespace {

// The most bars one chart shows: at 1366 × 728 each keeps a readable height.
constexpr int MAX_BARS = 8;
// A name's slot beyond a line of text: the label's margins and the axis' padding above and below it.
constexpr int NAME_LINE_EXTRA = 15;
// The bars of every chart but the status chart (whose bars take the status words' colours).
const QColor BAR_COLOUR(0x6b, 0xa2, 0xf8);
const QColor BAR_HOVER(0x25, 0x63, 0xeb);

const char* const TITLES[] = {"状态", "运营商（虚拟运营商单列）", "省份", "城市"};
const char* const PICK_HINTS[] = {"点击按此状态筛选列表", "点击按此运营商筛选列表", "点击按此省份筛选列表",
                                  "点击按此城市筛选列表"};

QString entry_label(SummaryView::Panel panel, const SummaryEntry& entry) {
    switch (panel) {
        case SummaryView::STATUS_PANEL:
            return status_label(entry);
        case SummaryView::CARRIER_PANEL:
            return carrier_label(entry);
        case SummaryView::PROVINCE_PANEL:
            return province_label(entry);
        default:
            return city_label(entry);
    }
}

// The name beside a bar whose whole name is `whole`: a brand's, with its carrier short ("联通·小米移动"),
// so that the brand shows.
QString axis_name(SummaryView::Panel panel, const SummaryEntry& entry, const QString& whole) {
    if (panel != SummaryView::CARRIER_PANEL || entry.detail.isEmpty()) return whole;
    // A brand that starts with its carrier's name ("中国移动卫星电话") needs no more.
    if (entry.detail.startsWith(entry.key)) return entry.detail;
    const QString china = QStringLiteral("中国");
    const QString carrier = entry.key.startsWith(china) ? entry.key.mid(china.size()) : entry.key;
    return carrier + QStringLiteral("·") + entry.detail;
}

// The names beside the bars, each at most `width` wide. The category axis keeps a single bar for
// names that are alike, so two names that elide alike are told apart: by their ends (elided in the
// middle), else by a number after them.
QStringList axis_labels(const QStringList& names, const QFontMetrics& metrics, int width) {
    QStringList shown;
    for (const QString& name : names) {
        QString label = metrics.elidedText(name, Qt::ElideRight, width);
        if (shown.contains(label)) label = metrics.elidedText(name, Qt::ElideMiddle, width);
        for (int n = 2; shown.contains(label); ++n) {
            const QString mark = QStringLiteral(" %1").arg(n);
            label = metrics.elidedText(name, Qt::ElideRight, width - metrics.horizontalAdvance(mark)) + mark;
        }
        shown << label;
    }
    return shown;
}

}  // namespace

SummaryView::SummaryView(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    for (int p = 0; p < PANEL_COUNT; ++p) {
        PanelParts& parts = panels_[static_cast<std::size_t>(p)];
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        parts.title = new QLabel(QString::fromUtf8(TITLES[p]));
        // Bold like a card's caption, without being one.
        parts.title->setStyleSheet(QStringLiteral("font-weight: 600; color: #172b4d;"));
        column->addWidget(parts.title);

        parts.hint = new QLabel;
        set_role(parts.hint, "Muted");
        parts.hint->setWordWrap(true);
        parts.hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        column->addWidget(parts.hint, 1);

        parts.view = new QChartView;
        parts.view->setRenderHint(QPainter::Antialiasing);
        parts.view->setFrameShape(QFrame::NoFrame);
        parts.view->setStyleSheet(QStringLiteral("background: transparent;"));
        parts.scroll = new QScrollArea;
        parts.scroll->setWidget(parts.view);
        parts.scroll->setWidgetResizable(true);
        parts.scroll->setFrameShape(QFrame::NoFrame);
        parts.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        parts.scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        parts.scroll->viewport()->setAutoFillBackground(false);
        column->addWidget(parts.scroll, 1);
        // The status chart has three short bars; the others share the rest of the width.
        row->addLayout(column, p == STATUS_PANEL ? 2 : 3);
    }
    clear();
}

void SummaryView::clear() {
    for (int p = 0; p < PANEL_COUNT; ++p)
        show_hint(static_cast<Panel>(p), QStringLiteral("尚无结果。"));
}

void SummaryView::show_hint(Panel panel, const QString& text) {
    PanelParts& parts = panels_[static_cast<std::size_t>(panel)];
    parts.entries.clear();
    parts.labels.clear();
    parts.hint->setText(text);
    parts.hint->show();
    parts.scroll->hide();
}

void SummaryView::show_summary(const StoreSummary& summary, const QString& province) {
    const QString none = QStringLiteral("没有符合当前筛选条件的记录。");
    fill(STATUS_PANEL, summary.total > 0 ? summary.statuses : QVector<SummaryEntry>(), summary.total, none);
    fill(CARRIER_PANEL, summary.carriers, summary.total, none);
    fill(PROVINCE_PANEL, summary.provinces, summary.total, none);
    if (province.isEmpty()) {
        show_hint(CITY_PANEL, QStringLiteral("点击省份条形或在上方选择省份，查看该省各城市的号码数量。"));
    } else {
        fill(CITY_PANEL, summary.cities_of(province), summary.province_count(province), none);
    }
    panels_[CITY_PANEL].title->setText(province.isEmpty() ? QStringLiteral("城市")
                                                          : QStringLiteral("城市（%1）").arg(province));
}

void SummaryView::fill(Panel panel, const QVector<SummaryEntry>& entries, qint64 whole,
                       const QString& empty_hint) {
    if (entries.isEmpty()) {
        show_hint(panel, empty_hint);
        return;
    }
    PanelParts& parts = panels_[static_cast<std::size_t>(panel)];
    // As many bars as the card shows readably; the rest make one bar "其他 N 项" that sets no filter.
    parts.entries = entries.mid(0, entries.size() > MAX_BARS ? MAX_BARS - 1 : MAX_BARS);
    QStringList names;
    for (const SummaryEntry& entry : parts.entries)
        names << entry_label(panel, entry);
    if (entries.size() > MAX_BARS) {
        SummaryEntry rest;
        for (int i = MAX_BARS - 1; i < entries.size(); ++i)
            rest.count += entries[i].count;
        parts.entries.append(rest);
        names << QStringLiteral("其他 %1 项").arg(entries.size() - MAX_BARS + 1);
    }
    parts.labels.clear();
    qint64 most = 0;
    for (int i = 0; i < parts.entries.size(); ++i) {
        const qint64 count = parts.entries[i].count;
        const double share = whole > 0 ? double(count) / double(whole) : 0.0;
        parts.labels << QStringLiteral("%1  %2 · %3").arg(names[i], grouped(count), share_text(share));
        most = std::max(most, count);
    }

    // The category axis runs bottom up: the first entry goes last so that it stands on top. The bars
    // are stacked sets so that each status bar can take its own colour.
    const int n = parts.entries.size();
    auto* series = new QHorizontalStackedBarSeries;
    // Bars of one thickness whatever their number: a chart of few bars does not fatten them.
    series->setBarWidth(0.72 * n / MAX_BARS);
    series->setLabelsVisible(true);
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    series->setLabelsFormat(QStringLiteral("@value"));
    series->setLabelsPrecision(15);
    const bool by_status = panel == STATUS_PANEL;
    const int sets = by_status ? n : 1;
    for (int s = 0; s < sets; ++s) {
        auto* set = new QBarSet(QString());
        for (int i = n - 1; i >= 0; --i)
            set->append(by_status && i != s ? 0.0 : double(parts.entries[i].count));
        const QColor colour = by_status ? status_colour(parts.entries[s].key) : BAR_COLOUR;
        set->setColor(colour);
        set->setBorderColor(colour);
        set->setLabelColor(QColor(0x23, 0x32, 0x47));
        set->setLabelFont(font());
        series->append(set);
        connect(set, &QBarSet::clicked, this, [this, panel, n](int index) { pick(panel, n - 1 - index); });
        connect(set, &QBarSet::hovered, this, [this, panel, n, set, colour, by_status](bool on, int index) {
            set->setColor(on && !by_status ? BAR_HOVER : colour);
            const PanelParts& p = panels_[static_cast<std::size_t>(panel)];
            const int entry = n - 1 - index;
            if (!on || entry < 0 || entry >= p.entries.size()) {
                QToolTip::hideText();
                return;
            }
            QString tip = p.labels[entry];
            if (!p.entries[entry].key.isEmpty())
                tip += QStringLiteral("\n") + QString::fromUtf8(PICK_HINTS[panel]);
            QToolTip::showText(QCursor::pos(), tip);
        });
    }

    auto* chart = new QChart;
    chart->addSeries(series);
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(0, 0, 6, 0));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    auto* axis = new QBarCategoryAxis;
    // The names stand beside the bars, the counts at their ends; a bar's tooltip has its share too.
    // A long brand would take the bars' room: the name is elided to a few characters' width.
    const QFontMetrics metrics(font());
    QStringList short_names = names;
    for (int i = 0; i < n; ++i)
        short_names[i] = axis_name(panel, parts.entries[i], names[i]);
    QStringList bottom_up =
        axis_labels(short_names, metrics, NAME_WIDTH * metrics.horizontalAdvance(QChar(0x4e2d)));
    std::reverse(bottom_up.begin(), bottom_up.end());
    axis->append(bottom_up);
    axis->setLabelsFont(font());
    axis->setLabelsColor(QColor(0x23, 0x32, 0x47));
    axis->setGridLineVisible(false);
    axis->setLinePenColor(QColor(0xdc, 0xe5, 0xef));
    chart->addAxis(axis, Qt::AlignLeft);
    series->attachAxis(axis);
    auto* values = new QValueAxis;
    // Room at the end of the longest bar for its count.
    values->setRange(0, std::max<qint64>(1, most) * 1.3);
    values->setVisible(false);
    chart->addAxis(values, Qt::AlignBottom);
    series->attachAxis(values);

    QChart* old = parts.view->chart();
    parts.view->setChart(chart);
    delete old;
    // Each bar keeps its name's room: in a low window the chart scrolls rather than letting its names and
    // counts run into each other. The chart library gives a name the axis' height over two slots more
    // than the bars (one at each end), less its padding, and makes "..." of any name lower than its label.
    parts.view->setMinimumHeight((n + 2) * (metrics.height() + NAME_LINE_EXTRA));
    parts.view->setCursor(Qt::PointingHandCursor);
    parts.hint->hide();
    parts.scroll->show();
}

QStringList SummaryView::axis_names(Panel panel) const {
    QStringList names;
    const PanelParts& parts = panels_[static_cast<std::size_t>(panel)];
    const QChart* chart = parts.view->chart();
    if (!chart || parts.scroll->isHidden()) return names;
    for (QAbstractAxis* axis : chart->axes(Qt::Vertical))
        if (auto* categories = qobject_cast<QBarCategoryAxis*>(axis))
            for (const QString& name : categories->categories())
                names.prepend(name);
    return names;
}

QStringList SummaryView::labels(Panel panel) const {
    return panels_[static_cast<std::size_t>(panel)].labels;
}

QString SummaryView::hint(Panel panel) const {
    const PanelParts& parts = panels_[static_cast<std::size_t>(panel)];
    return parts.scroll->isHidden() ? parts.hint->text() : QString();
}

void SummaryView::pick(Panel panel, int index) {
    const PanelParts& parts = panels_[static_cast<std::size_t>(panel)];
    if (index < 0 || index >= parts.entries.size()) return;
    const SummaryEntry entry = parts.entries[index];
    if (entry.key.isEmpty()) return;
    emit picked(panel, entry);
}
