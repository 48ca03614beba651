/*
 * Turns a store summary and its filters into rows of cells, and writes such rows as a CSV file
 * beside a saved result. The rows carry counts and shares as numbers, so a workbook can format
 * them by cell style while summary_cell_text spells them out for CSV. Writing goes through an
 * encoder into an OutputFile, which is synced and then committed under its final name.
 */
#include "writers/summary_file.h"

#include "base/output_file.h"
#include "base/result_file.h"
#include "writers/csv_encoder.h"

#include <QFileInfo>

#include <cmath>

QString filters_text(const Filters& filters) {
    QStringList parts;
    // Held in a local because the table below stores pointers; an unset status gives an empty
    // text, which the loop skips.
    const QString status = filters.status ? status_text(*filters.status) : QString();
    const std::pair<Field, const QString*> named[] = {{Field::Province, &filters.province},
                                                      {Field::City, &filters.city},
                                                      {Field::Carrier, &filters.carrier},
                                                      {Field::Status, &status}};
    for (const auto& [field, value] : named) {
        if (!value->isEmpty()) parts << field_header(field) + QStringLiteral("：") + *value;
    }
    // A search of nothing but white space counts as no filter.
    const QString term = filters.search.trimmed();
    if (!term.isEmpty()) parts << QStringLiteral("关键词：") + term;
    return parts.isEmpty() ? QStringLiteral("无（全部记录）") : parts.join(QStringLiteral("；"));
}

QVector<SummaryRow> summary_sheet_rows(const StoreSummary& summary, const Filters& filters) {
    using Kind = SummaryCell::Kind;
    QVector<SummaryRow> rows;
    rows.append({{Kind::Caption, QStringLiteral("筛选条件")}, {Kind::Text, filters_text(filters)}});
    rows.append({{Kind::Caption, QStringLiteral("记录总数")}, {Kind::Count, {}, double(summary.total)}});
    for (const SummaryTable& table : summary_tables(summary)) {
        // An empty row still takes a row number: the filters and total fill rows 1 and 2, so the
        // first table has its title in row 4, captions in row 5 and lines from row 6.
        rows.append(SummaryRow());
        rows.append({{Kind::Title, table.title}});
        SummaryRow captions;
        for (const QString& column : table.columns)
            captions.append({Kind::Caption, column});
        captions.append({Kind::Caption, QString::fromUtf8(SUMMARY_COUNT_CAPTION)});
        captions.append({Kind::Caption, QString::fromUtf8(SUMMARY_SHARE_CAPTION)});
        rows.append(captions);
        for (const SummaryTable::Line& line : table.lines) {
            SummaryRow row;
            for (const QString& name : line.names)
                row.append({Kind::Text, name});
            row.append({Kind::Count, {}, double(line.count)});
            row.append({Kind::Share, {}, line.share});
            rows.append(row);
        }
    }
    return rows;
}

QString summary_cell_text(const SummaryCell& cell) {
    switch (cell.kind) {
        case SummaryCell::Kind::Count:
            // Goes through an integer because QString::number on a double keeps six significant
            // digits: 1234567 would read "1.23457e+06".
            return QString::number(static_cast<qint64>(std::llround(cell.number)));
        case SummaryCell::Kind::Share:
            return share_text(cell.number);
        default:
            return cell.text;
    }
}

QString write_summary_csv(const QString& saved_path, const QVector<SummaryRow>& rows) {
    const QFileInfo saved(saved_path);
    OutputFile file(
        saved.absolutePath(),
        fit_stem(saved.completeBaseName() + QLatin1Char('_') + QString::fromUtf8(SUMMARY_SHEET_NAME)),
        QStringLiteral(".csv"));
    // Free records: no header of their own.
    CsvEncoder csv({}, false);
    for (const SummaryRow& row : rows) {
        for (const SummaryCell& cell : row)
            csv.text(summary_cell_text(cell));
        csv.end_row();
        if (csv.full()) file.write(csv.bytes());
    }
    // Writes the rows left since the last full buffer; a short summary is written entirely here.
    file.write(csv.bytes());
    file.sync();
    return file.commit();
}
