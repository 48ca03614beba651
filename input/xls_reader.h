#pragma once

#include "input/cell_reader.h"

// The cell records of a legacy Excel workbook (.xls): every sheet in workbook order, each row with
// the sheet's full column count, number cells as doubles, date, boolean and error cells as no value.
std::unique_ptr<CellReader> open_xls_cells(const QString& path, int column, const CancelFlag* cancel);

// The same records with every value the workbook keeps, for writing the sheets again: a date or time
// cell as its date value (ISO form; a number when the date is beyond years 1 to 9999), a boolean as a
// boolean, an error as its text ("#N/A"), a formula as its cached result of any of these kinds.
std::unique_ptr<CellReader> open_xls_values(const QString& path, const CancelFlag* cancel);
