#pragma once

#include "input/cell_reader.h"

#include <QChar>

// How a delimited file is written.
struct CsvDialect {
    QChar delimiter = QLatin1Char(',');
    QChar quote = QLatin1Char('"');
    bool skip_initial_space = false;  // spaces after a delimiter (and at the start of a line) are dropped
    bool doubled_quotes = true;       // a doubled quote inside a quoted field stands for one
};

// The dialect of a ".csv" file from the first characters of its text: delimiter one of comma,
// semicolon, tab and vertical bar, the quote character, whether quotes are doubled inside quoted
// fields, whether spaces after a delimiter are skipped.
// Empty when nothing fits (for instance a file with a single column).
std::optional<CsvDialect> detect_csv_dialect(const QChar* sample, int size);

// The fields of a delimited file, one record per CSV record; `tab` selects the tab dialect (".tsv"),
// else the dialect is detected (comma dialect when detection fails).
std::unique_ptr<CellReader> open_csv_cells(const QString& path, Encoding encoding, bool tab, int column,
                                           const CancelFlag* cancel);
