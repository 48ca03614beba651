#pragma once

#include "store/results_store.h"

#include <QAbstractTableModel>
#include <QVector>

class QColor;

// The colour of a status word wherever it is shown: green, amber, red; the text colour for any other.
QColor status_colour(std::optional<RowStatus> status);

// The page of result rows on show in the result list: a flat table of the twelve fields, with the
// row's place in the whole filtered list as its vertical header.
class ResultsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // What the data in use covers, one line added to the 状态 column's tooltip.
    void set_coverage_hint(const QString& hint);

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Shows a new page: `offset` filtered rows come before its first row.
    void replace(QVector<ResultRow> rows, qint64 offset = 0);

    const QVector<ResultRow>& rows() const { return rows_; }
    qint64 offset() const { return offset_; }

private:
    QString coverage_hint_;
    QVector<ResultRow> rows_;
    qint64 offset_ = 0;
};
