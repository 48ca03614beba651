#pragma once

#include "input/cell_reader.h"

// The cell records of an XLSX or XLSM workbook: every worksheet in workbook order, hidden ones
// included, cached cell values, an end-of-sheet record after each sheet; date cells left out when
// `dates` says so.
std::unique_ptr<CellReader> open_xlsx_cells(const QString& path, int column, const CancelFlag* cancel,
                                            DateCells dates = DateCells::Deliver);
