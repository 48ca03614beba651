#pragma once

#include "input/cell_reader.h"

// The cell records of a legacy Excel workbook (.xls): every sheet in workbook order, each row with
// the sheet's full column count, number cells as doubles, date, boolean and error cells as no value.
std::unique_ptr<CellReader> open_xls_cells(const QString& path, int column, const CancelFlag* cancel);
