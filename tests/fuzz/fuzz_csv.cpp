// Feeds arbitrary bytes to the text and CSV readers as a file. The first byte chooses the
// extension, the encoding and the column option; the reader must deliver records or fail with an
// AppError, never crash or hang.

#include "input/cell_reader.h"

#include <QFile>

#include <unistd.h>
#include <cstdint>

namespace {

const char* const EXTENSIONS[] = {"csv", "tsv", "txt", "csv"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t options = data[0];
    const QString path =
        QStringLiteral("/tmp/fuzz_csv_%1.%2").arg(getpid()).arg(QLatin1String(EXTENSIONS[options & 3]));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data + 1), static_cast<qint64>(size - 1));
    }
    const int column = (options >> 5) & 3;
    try {
        auto reader = iter_cells(path, ENCODINGS[(options >> 2) & 7].value, column);
        CellRecord record;
        while (reader->next(record)) {
            if (record.fraction < 0.0 || record.fraction > 0.99 || record.row_no < 1) __builtin_trap();
            const bool lines = (options & 3) == 2;  // the column option does not apply to text lines
            if (lines ? record.col_no != 1 : column != 0 && record.col_no != column) __builtin_trap();
        }
    } catch (const AppError&) {
    }
    return 0;
}
