#pragma once

#include "input/cell_reader.h"

// Plain text files: one record per line, split at LF, CR or CR LF, the terminator kept.
std::unique_ptr<CellReader> open_text_cells(const QString& path, Encoding encoding, const CancelFlag* cancel);

// Pasted text: one record per line, split at LF only, the terminator kept.
std::unique_ptr<CellReader> open_pasted_cells(const QString& text, const CancelFlag* cancel);

// Pasted text read as a stream from the file `name` ("-": standard input), which may be a pipe, a
// named pipe or a device: UTF-8 (a byte-order mark is skipped), one record per line, split at LF
// only, with the line limit of text files. Opening waits for no writer, and a wait for bytes ends at
// the cancel flag.
std::unique_ptr<CellReader> open_pasted_stream(const QString& name, const CancelFlag* cancel);
