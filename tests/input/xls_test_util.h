#pragma once

#include "input/xls_reader.h"

#include <QString>

#include <string>
#include <vector>

// Every record of a legacy workbook, read to the end with the column option `column`.
inline std::vector<CellRecord> read_xls(const QString& path, int column = 0,
                                        const CancelFlag* cancel = nullptr) {
    std::vector<CellRecord> records;
    auto reader = open_xls_cells(path, column, cancel);
    CellRecord record;
    while (reader->next(record))
        records.push_back(record);
    return records;
}

// The records of one sheet, in delivery order.
inline std::vector<CellRecord> sheet_records(const std::vector<CellRecord>& all, const QString& sheet) {
    std::vector<CellRecord> out;
    for (const CellRecord& r : all)
        if (r.sheet == sheet) out.push_back(r);
    return out;
}

// The sheet names in the order their records came.
inline std::vector<std::string> sheet_order(const std::vector<CellRecord>& all) {
    std::vector<std::string> names;
    for (const CellRecord& r : all)
        if (names.empty() || names.back() != r.sheet.toStdString()) names.push_back(r.sheet.toStdString());
    return names;
}

// How a delivered value reads in the expectation tables: "-" for no value, "T:" + text for text,
// "D:" + text form for doubles.
inline QString describe(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::None:
            return QStringLiteral("-");
        case Value::Kind::Text:
            return QStringLiteral("T:") + v.as_text();
        case Value::Kind::Double:
            return QStringLiteral("D:") + v.text_form();
        default:
            return QStringLiteral("?:") + v.text_form();
    }
}
