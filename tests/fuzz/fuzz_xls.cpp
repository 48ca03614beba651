// Feeds arbitrary bytes to the legacy workbook reader as a ".xls" file. Every input must end in
// records or an AppError: no crash, no hang, no unbounded memory.
#include "input/xls_reader.h"

#include <QTemporaryFile>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryFile* file = [] {
        auto* f = new QTemporaryFile(QStringLiteral("/tmp/fuzz_xls_XXXXXX.xls"));
        f->open();
        return f;
    }();
    file->resize(0);
    file->seek(0);
    file->write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    file->flush();
    // Column 0 walks the cells of the first sheets; column 256 loads every sheet but, as sheets are
    // rarely that wide, delivers little. A sheet may legitimately hold 65,536 × 256 empty cells, so
    // the number of pulls is bounded to keep each run short.
    for (int column : {0, 256}) {
        try {
            auto reader = open_xls_cells(file->fileName(), column, nullptr);
            CellRecord record;
            for (int i = 0; i < 100000 && reader->next(record); ++i) {
            }
        } catch (const AppError&) {
        }
    }
    return 0;
}
