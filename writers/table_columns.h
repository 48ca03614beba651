#pragma once

#include <QString>

#include <vector>

// One column of a table that an encoder writes (writers/csv_encoder, writers/xlsx_book): what its
// header cell says, how wide a workbook shows it, and whether its values mostly repeat from one row
// to the next (the source, the carrier, a status), which lets the encoders write such a value's bytes
// once and reuse them.
struct TableColumn {
    QString header;
    double width = 10;     // in characters, as a spreadsheet program counts them
    bool repeats = false;  // values mostly repeat: reused by the encoders while they stay the same
};

using TableColumns = std::vector<TableColumn>;
