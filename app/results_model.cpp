/*
 * Serves one page of result rows to the list's table view. replace() swaps in a page together with
 * its offset, and data() and headerData() answer the view from that state. Texts, captions and
 * alignment come from the shared field table, so the model adds only the status colours, the
 * tooltips of two special columns and the running row numbers.
 */
#include "app/results_model.h"

#include <QBrush>
#include <QColor>

namespace {

// Looked up from the field rather than written as numbers, so these follow the columns if their
// order changes.
constexpr int STATUS_COLUMN = column_of(Field::Status);
constexpr int CARRIER_COLUMN = column_of(Field::Carrier);

}  // namespace

// Invalid leaves the switch for the red at the end. There is no default case, so a compiler can
// warn when a new status isn't handled here.
QColor status_colour(std::optional<RowStatus> status) {
    if (!status) return QColor(0x23, 0x32, 0x47);
    switch (*status) {
        case RowStatus::Matched:
            return QColor(0x15, 0x80, 0x5b);
        case RowStatus::Unlisted:
            return QColor(0xb7, 0x79, 0x12);
        case RowStatus::Invalid:
            break;
    }
    return QColor(0xce, 0x3b, 0x4d);
}

// A valid parent asks for the children of a cell, and a flat table has none; columnCount() follows
// the same rule.
int ResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_.size();
}

int ResultsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : FIELD_COUNT;
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    // An index past the current page or the last field gets an empty value instead of reading
    // outside rows_.
    if (!index.isValid() || index.row() >= rows_.size() || index.column() >= FIELD_COUNT) return {};
    const ResultRow& row = rows_[index.row()];
    switch (role) {
        case Qt::DisplayRole:
        // The tooltip gives the same text as the cell, so a value cut short by a narrow column can
        // still be read whole.
        case Qt::ToolTipRole:
            return field_text(row, index.column());
        case Qt::ForegroundRole:
            if (index.column() == STATUS_COLUMN) return QBrush(status_colour(row.status));
            return {};
        case Qt::TextAlignmentRole:
            // Fields with a `number` entry are centred; the others keep the view's default
            // alignment.
            if (result_field(index.column()).number != nullptr) return static_cast<int>(Qt::AlignCenter);
            return {};
        default:
            return {};
    }
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= FIELD_COUNT) return {};
        const QString caption = QString::fromUtf8(result_field(section).header);
        if (role == Qt::DisplayRole) return caption;
        if (role == Qt::ToolTipRole) {
            if (section == CARRIER_COLUMN)
                return QStringLiteral("号段分配运营商，携号转网后的当前运营商可能不同；点击可排序。");
            if (section == STATUS_COLUMN)
                return QStringLiteral(
                           "未收录：当前数据库中没有该号段的地区，不猜测地区；运营商来自号段的公开"
                           "分配，携号转网后可能不同。点击标题排序。") +
                       (coverage_hint_.isEmpty() ? QString() : QLatin1Char('\n') + coverage_hint_);
            return caption + QStringLiteral("；点击标题排序，拖动列边界调整宽度。");
        }
        return {};
    }
    // Row numbers run on across pages: with an offset of 500 the first row, section 0, shows 501.
    if (role == Qt::DisplayRole && section >= 0) return QString::number(offset_ + section + 1);
    return {};
}

// Rows and offset change inside one reset, so a view never pairs new rows with old numbers. The
// reset also invalidates the view's indexes, and with them its selection.
void ResultsModel::replace(QVector<ResultRow> rows, qint64 offset) {
    beginResetModel();
    rows_ = std::move(rows);
    offset_ = offset;
    endResetModel();
}

// Only the status column's header depends on the hint, so only that section is announced and the
// rows and the selection stay untouched.
void ResultsModel::set_coverage_hint(const QString& hint) {
    coverage_hint_ = hint;
    emit headerDataChanged(Qt::Horizontal, STATUS_COLUMN, STATUS_COLUMN);
}
