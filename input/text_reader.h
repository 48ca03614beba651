#pragma once

#include "input/cell_reader.h"

// Plain text files: one record per line, split at LF, CR or CR LF, the terminator kept.
std::unique_ptr<CellReader> open_text_cells(const QString& path, const QString& encoding,
                                            const CancelFlag* cancel);

// Pasted text: one record per line, split at LF only, the terminator kept.
std::unique_ptr<CellReader> open_pasted_cells(const QString& text, const CancelFlag* cancel);
