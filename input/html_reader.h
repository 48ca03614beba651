#pragma once

// Tables of a web page, as web systems' "export to Excel" writes them (often under a .xls name): every
// <table> of the page is one sheet, named after its number ("表格1", "表格2", … in document order, a
// nested table after the one holding it), its rows and cells counted as a spreadsheet program shows
// them (a cell spanning columns or rows leaves the positions it covers empty).

#include "input/cell_reader.h"

#include <QByteArray>
#include <QString>

#include <vector>

// Largest page read, in bytes: the whole page is parsed in memory, which takes about 30 times its size
// (a 20 MB page of 200,000 rows peaks at 580 MB).
constexpr qint64 MAX_HTML_BYTES = 32ll << 20;
// Deepest nesting of elements accepted. Pages that tables come in are a few dozen levels deep; a
// page far deeper is hostile, and the parser's work grows with the depth.
constexpr int MAX_HTML_DEPTH = 512;

// The cells of one table row, from column 1 on: empty text where the row has no cell or a span covers
// the position.
using HtmlRow = std::vector<QString>;

// Every table of the page, each as its rows (for tests and the fuzz target; the reader delivers the
// same cells lazily). Throws AppError on a page too large, too deep, made of frames or without a table.
std::vector<std::vector<HtmlRow>> read_html_tables(const QByteArray& bytes, Encoding chosen = Encoding::Auto);

// The cell records of a web page's tables: every cell that holds text, by table, row and column.
std::unique_ptr<CellReader> open_html_cells(const QString& path, Encoding encoding, int column,
                                            const CancelFlag* cancel);
