#include "app/summary_view.h"

#include "app/elided_label.h"
#include "app/results_model.h"
#include "app/style.h"
#include "base/number_format.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QGraphicsLayout>
#include <QGraphicsSimpleTextItem>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QHorizontalStackedBarSeries>
#include <QLabel>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

using namespace QtCharts;

namespace {

// The most bars one chart shows, however high it is.
constexpr int MAX_BARS = 8;
// A bar's row beyond a line of text, and the room between a name or a count and its bar.
constexpr int ROW_GAP = 4;
constexpr int TEXT_GAP = 6;
// How long a bar's tooltip stays while the pointer rests on the bar (it goes when the pointer leaves).
constexpr int TOOLTIP_MS = 3600 * 1000;
// The names that the tooltip of "其他 N 项" lists at most, and how many stand on one of its lines.
constexpr int REST_NAMES = 40;
constexpr int REST_NAMES_PER_LINE = 8;
// The bars of every chart but the status chart (whose bars take the status words' colours).
const QColor BAR_COLOUR(0x6b, 0xa2, 0xf8);
const QColor BAR_HOVER(0x25, 0x63, 0xeb);
const QColor TEXT_COLOUR(0x23, 0x32, 0x47);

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

// The names beside the bars, each at most `width` wide, told apart when two elide alike: by their
// ends (elided in the middle), else by a number after them.
QStringList elided_names(const QStringList& names, const QFontMetrics& metrics, int width) {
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

// The tooltip's list of the names that "其他 N 项" holds, a few to a line.
QString rest_list(const QStringList& names) {
    QStringList lines;
    const int listed = std::min<int>(names.size(), REST_NAMES);
    for (int i = 0; i < listed; i += REST_NAMES_PER_LINE)
        lines << names.mid(i, REST_NAMES_PER_LINE).join(QStringLiteral("、"));
    QString text = QStringLiteral("包括：") + lines.join(QStringLiteral("、\n"));
    if (names.size() > listed) text += QStringLiteral(" 等 %1 项").arg(names.size());
    return text;
}

QGraphicsSimpleTextItem* chart_text(QGraphicsItem* chart, const QString& text, const QFont& font) {
    auto* item = new QGraphicsSimpleTextItem(text, chart);
    item->setFont(font);
    item->setBrush(TEXT_COLOUR);
    // The bar under the name or the count stays the one the pointer is on.
    item->setAcceptHoverEvents(false);
    item->setAcceptedMouseButtons(Qt::NoButton);
    return item;
}

}  // namespace

SummaryView::SummaryView(QWidget* parent) : QWidget(parent) {
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(10);
    for (int p = 0; p < PANEL_COUNT; ++p) {
        PanelParts& parts = panels_[static_cast<std::size_t>(p)];
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        // A narrow panel cuts its title with "…" and names it whole in its tooltip.
        parts.title = new ElidedLabel(QString::fromUtf8(TITLES[p]));
        parts.title->setSizePolicy(QSizePolicy::Ignored, parts.title->sizePolicy().verticalPolicy());
        // Bold like a card's caption, without being one.
        parts.title->setStyleSheet(QStringLiteral("font-weight: 600; color: #172b4d;"));
        column->addWidget(parts.title);

        parts.hint = new QLabel;
        set_role(parts.hint, "Muted");
        parts.hint->setWordWrap(true);
        // The panels' widths follow their stretch alone, never what they show: a click on a bar, which
        // puts a chart where a hint was, moves no panel sideways.
        parts.hint->setSizePolicy(QSizePolicy::Ignored, parts.hint->sizePolicy().verticalPolicy());
        parts.hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        column->addWidget(parts.hint, 1);

        parts.view = new QChartView;
        parts.view->setRenderHint(QPainter::Antialiasing);
        parts.view->setFrameShape(QFrame::NoFrame);
        parts.view->setSizePolicy(QSizePolicy::Ignored, parts.view->sizePolicy().verticalPolicy());
        // Only the view: a rule without a selector would reach the bars' tooltips too, which are its
        // children, and draw them on a transparent, that is black, ground.
        parts.view->setStyleSheet(QStringLiteral("QGraphicsView { background: transparent; }"));
        parts.view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        parts.view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The bars answer the pointer; Tab passes the charts by.
        parts.view->setFocusPolicy(Qt::NoFocus);
        // One bar with its name at the least; a higher chart holds more bars (room).
        parts.view->setMinimumHeight(fontMetrics().height() + ROW_GAP);
        parts.view->installEventFilter(this);
        parts.view->viewport()->installEventFilter(this);
        column->addWidget(parts.view, 1);
        // The status chart has three short bars; the others share the rest of the width.
        row_->addLayout(column, p == STATUS_PANEL ? 2 : 3);
    }
    clear();
}

void SummaryView::clear() {
    for (int p = 0; p < PANEL_COUNT; ++p)
        show_hint(static_cast<Panel>(p), QStringLiteral("尚无结果。"));
}

void SummaryView::show_hint(Panel panel, const QString& text) {
    PanelParts& parts = panels_[static_cast<std::size_t>(panel)];
    parts.given.clear();
    parts.entries.clear();
    parts.labels.clear();
    parts.names.clear();
    parts.tips.clear();
    parts.hovered = -1;
    parts.hint->setText(text);
    parts.hint->show();
    parts.view->hide();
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
    parts.given = entries;
    parts.whole = whole;
    parts.hint->hide();
    parts.view->show();
    draw(panel);
}

int SummaryView::room(Panel panel) const {
    const PanelParts& parts = panels_[static_cast<std::size_t>(panel)];
    const int line = fontMetrics().height() + ROW_GAP;
    return std::clamp(parts.view->height() / line, 1, MAX_BARS);
}

void SummaryView::draw(Panel panel) {
    PanelParts& parts = panels_[static_cast<std::size_t>(panel)];
    const QVector<SummaryEntry>& given = parts.given;
    parts.room = room(panel);
    // As many bars as the chart holds; the rest make one bar "其他 N 项" that sets no filter.
    const int kept = given.size() > parts.room ? std::max(1, parts.room - 1) : given.size();
    parts.entries = given.mid(0, kept);
    QStringList names;
    for (const SummaryEntry& entry : parts.entries)
        names << entry_label(panel, entry);
    QStringList rest_names;
    if (given.size() > kept) {
        SummaryEntry rest;
        for (int i = kept; i < given.size(); ++i) {
            rest.count += given[i].count;
            rest_names << entry_label(panel, given[i]);
        }
        parts.entries.append(rest);
        names << QStringLiteral("其他 %1 项").arg(given.size() - kept);
    }
    const int n = parts.entries.size();
    parts.labels.clear();
    parts.tips.clear();
    qint64 most = 0;
    for (int i = 0; i < n; ++i) {
        const qint64 count = parts.entries[i].count;
        const double share = parts.whole > 0 ? double(count) / double(parts.whole) : 0.0;
        parts.labels << QStringLiteral("%1  %2 · %3").arg(names[i], grouped(count), share_text(share));
        QString tip = parts.labels[i];
        if (!parts.entries[i].key.isEmpty()) {
            tip += QStringLiteral("\n") + QString::fromUtf8(PICK_HINTS[panel]);
        } else if (i == n - 1 && !rest_names.isEmpty()) {
            tip += QStringLiteral("\n") + rest_list(rest_names);
        } else if ((panel == PROVINCE_PANEL || panel == CITY_PANEL) && !no_region_hint_.isEmpty()) {
            tip += QStringLiteral("\n") + no_region_hint_;
        }
        parts.tips << tip;
        most = std::max(most, count);
    }

    // The names beside the bars, elided to a few characters' width; the counts beyond the bars' ends.
    const QFontMetrics metrics(font());
    QStringList short_names = names;
    for (int i = 0; i < n; ++i)
        short_names[i] = axis_name(panel, parts.entries[i], names[i]);
    parts.names = elided_names(short_names, metrics, NAME_WIDTH * metrics.horizontalAdvance(QChar(0x4e2d)));
    int name_width = 0;
    for (const QString& name : parts.names)
        name_width = std::max(name_width, metrics.horizontalAdvance(name));
    const int count_width = metrics.horizontalAdvance(grouped(most));

    // One set a bar, stacked on zeros elsewhere, so that each bar has its own colour and only the bar
    // under the pointer is marked. The category axis runs bottom up: the first entry stands on top.
    auto* series = new QHorizontalStackedBarSeries;
    parts.sets.clear();
    parts.colours.clear();
    parts.hovered = -1;
    for (int i = 0; i < n; ++i) {
        auto* set = new QBarSet(QString());
        for (int c = 0; c < n; ++c)
            set->append(c == n - 1 - i ? double(parts.entries[i].count) : 0.0);
        const QColor colour = panel == STATUS_PANEL
                                  ? status_colour(from_stored(ROW_STATUSES, parts.entries[i].key))
                                  : BAR_COLOUR;
        set->setColor(colour);
        set->setBorderColor(colour);
        series->append(set);
        parts.sets << set;
        parts.colours << colour;
        connect(set, &QBarSet::clicked, this, [this, panel, i](int) { pick(panel, i); });
        // Leaving one bar for the next may come after entering it: only the bar left is unmarked.
        connect(set, &QBarSet::hovered, this, [this, panel, i](bool on, int) {
            if (on) {
                hover(panel, i);
            } else if (panels_[static_cast<std::size_t>(panel)].hovered == i) {
                hover(panel, -1);
            }
        });
    }

    auto* chart = new QChart;
    chart->addSeries(series);
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setMargins(QMargins(name_width + TEXT_GAP, 0, count_width + TEXT_GAP + 2, 0));
    auto* categories = new QBarCategoryAxis;
    for (int c = 0; c < n; ++c)
        categories->append(QString::number(c));
    categories->setVisible(false);
    chart->addAxis(categories, Qt::AlignLeft);
    series->attachAxis(categories);
    auto* values = new QValueAxis;
    values->setRange(0, double(std::max<qint64>(1, most)));
    values->setVisible(false);
    chart->addAxis(values, Qt::AlignBottom);
    series->attachAxis(values);
    parts.name_items.clear();
    parts.count_items.clear();
    for (int i = 0; i < n; ++i) {
        parts.name_items << chart_text(chart, parts.names[i], font());
        parts.count_items << chart_text(chart, grouped(parts.entries[i].count), font());
    }
    connect(chart, &QChart::plotAreaChanged, this, [this, panel] { place_texts(panel); });

    QChart* old = parts.view->chart();
    parts.view->setChart(chart);
    delete old;
    parts.view->setCursor(Qt::PointingHandCursor);
    place_texts(panel);
}

void SummaryView::place_texts(Panel panel) {
    PanelParts& parts = panels_[static_cast<std::size_t>(panel)];
    QChart* chart = parts.view->chart();
    if (!chart || chart->series().isEmpty() || parts.name_items.size() != parts.entries.size()) return;
    auto* series = static_cast<QAbstractBarSeries*>(chart->series().first());
    const int n = parts.entries.size();
    const QRectF plot = chart->plotArea();
    // Bars of one thickness, a line of text high at most, whatever their number.
    const qreal slot = plot.height() / std::max(1, n);
    const qreal thickness = std::min(slot * 0.72, qreal(fontMetrics().height()));
    series->setBarWidth(slot > 0 ? thickness / slot : 0.72);
    for (int i = 0; i < n; ++i) {
        const QRectF bar = bar_rect(parts, i);
        QGraphicsSimpleTextItem* name = parts.name_items[i];
        name->setPos(plot.left() - TEXT_GAP - name->boundingRect().width(),
                     bar.center().y() - name->boundingRect().height() / 2);
        QGraphicsSimpleTextItem* count = parts.count_items[i];
        count->setPos(bar.right() + TEXT_GAP / 2, bar.center().y() - count->boundingRect().height() / 2);
    }
}

QRectF SummaryView::bar_rect(const PanelParts& parts, int index) const {
    QChart* chart = parts.view->chart();
    auto* series = static_cast<QAbstractBarSeries*>(chart->series().first());
    const int n = parts.entries.size();
    const QRectF plot = chart->plotArea();
    const qreal slot = plot.height() / std::max(1, n);
    const qreal thickness = series->barWidth() * slot;
    const QPointF end =
        chart->mapToPosition(QPointF(double(parts.entries[index].count), double(n - 1 - index)), series);
    return QRectF(plot.left(), end.y() - thickness / 2, end.x() - plot.left(), thickness);
}

QVector<SummaryView::BarLook> SummaryView::bars(Panel panel) const {
    QVector<BarLook> looks;
    const PanelParts& parts = panels_[static_cast<std::size_t>(panel)];
    if (parts.view->isHidden() || !parts.view->chart()) return looks;
    const auto in_view = [&parts](const QRectF& rect) {
        return parts.view->mapFromScene(parts.view->chart()->mapToScene(rect)).boundingRect();
    };
    for (int i = 0; i < parts.entries.size(); ++i) {
        const QGraphicsSimpleTextItem* name = parts.name_items[i];
        const QGraphicsSimpleTextItem* count = parts.count_items[i];
        looks.append({name->text(), in_view(name->mapRectToParent(name->boundingRect())),
                      in_view(bar_rect(parts, i)), count->text(),
                      in_view(count->mapRectToParent(count->boundingRect()))});
    }
    return looks;
}

QRect SummaryView::chart_rect(Panel panel) const {
    return panels_[static_cast<std::size_t>(panel)].view->viewport()->rect();
}

QString SummaryView::tooltip(Panel panel, int index) const {
    return panels_[static_cast<std::size_t>(panel)].tips.value(index);
}

QVector<QColor> SummaryView::bar_colours(Panel panel) const {
    QVector<QColor> colours;
    for (QBarSet* set : panels_[static_cast<std::size_t>(panel)].sets)
        colours << set->color();
    return colours;
}

void SummaryView::hover(Panel panel, int index) {
    PanelParts& parts = panels_[static_cast<std::size_t>(panel)];
    if (parts.hovered >= 0 && parts.hovered < parts.sets.size()) {
        const QColor colour = parts.colours[parts.hovered];
        parts.sets[parts.hovered]->setColor(colour);
        parts.sets[parts.hovered]->setBorderColor(colour);
    }
    parts.hovered = index >= 0 && index < parts.sets.size() ? index : -1;
    if (parts.hovered < 0) {
        QToolTip::hideText();
        return;
    }
    const QColor marked = panel == STATUS_PANEL ? parts.colours[index].darker(130) : BAR_HOVER;
    parts.sets[index]->setColor(marked);
    parts.sets[index]->setBorderColor(marked);
    // Shown at once and for as long as the pointer stays on the bar.
    QWidget* viewport = parts.view->viewport();
    const QRect bar =
        parts.view->mapFromScene(parts.view->chart()->mapToScene(bar_rect(parts, index))).boundingRect();
    QToolTip::showText(QCursor::pos(), parts.tips[index], viewport, bar.adjusted(-1, -1, 1, 1), TOOLTIP_MS);
}

bool SummaryView::eventFilter(QObject* watched, QEvent* event) {
    for (int p = 0; p < PANEL_COUNT; ++p) {
        PanelParts& parts = panels_[static_cast<std::size_t>(p)];
        const auto panel = static_cast<Panel>(p);
        if (!parts.view) continue;  // a panel still being made
        if (watched == parts.view && event->type() == QEvent::Resize && !parts.given.isEmpty() &&
            room(panel) != parts.room) {
            // A chart of another height holds another number of bars: drawn again once laid out.
            QTimer::singleShot(0, this, [this, panel] {
                PanelParts& later = panels_[static_cast<std::size_t>(panel)];
                if (!later.given.isEmpty() && room(panel) != later.room) draw(panel);
            });
        }
        if (watched == parts.view->viewport() && event->type() == QEvent::ToolTip) {
            // The chart's scene would hide a tooltip it did not set: the bar under the pointer keeps its own.
            if (parts.hovered >= 0) {
                const QRect bar =
                    parts.view->mapFromScene(parts.view->chart()->mapToScene(bar_rect(parts, parts.hovered)))
                        .boundingRect();
                QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), parts.tips[parts.hovered],
                                   parts.view->viewport(), bar.adjusted(-1, -1, 1, 1), TOOLTIP_MS);
            } else {
                QToolTip::hideText();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QStringList SummaryView::axis_names(Panel panel) const {
    const PanelParts& parts = panels_[static_cast<std::size_t>(panel)];
    return parts.view->isHidden() ? QStringList() : parts.names;
}

QStringList SummaryView::labels(Panel panel) const {
    return panels_[static_cast<std::size_t>(panel)].labels;
}

QString SummaryView::hint(Panel panel) const {
    const PanelParts& parts = panels_[static_cast<std::size_t>(panel)];
    return parts.view->isHidden() ? parts.hint->text() : QString();
}

void SummaryView::pick(Panel panel, int index) {
    const PanelParts& parts = panels_[static_cast<std::size_t>(panel)];
    if (index < 0 || index >= parts.entries.size()) return;
    const SummaryEntry entry = parts.entries[index];
    if (entry.key.isEmpty()) return;
    emit picked(panel, entry);
}

void SummaryView::set_no_region_hint(const QString& hint) {
    no_region_hint_ = hint;
}
