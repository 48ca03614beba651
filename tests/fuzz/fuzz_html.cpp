// Feeds arbitrary bytes to the web-page table reader, as a page and as a file named ".xls" (which is
// read by what it holds). Every input must end in tables or an AppError: no crash, no hang, no
// unbounded memory.
#include "input/cell_reader.h"
#include "input/html_reader.h"

#include <QTemporaryFile>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    try {
        read_html_tables(bytes);
    } catch (const AppError&) {
    }
    static QTemporaryFile* file = [] {
        auto* f = new QTemporaryFile(QStringLiteral("/tmp/fuzz_html_XXXXXX.xls"));
        f->open();
        return f;
    }();
    file->resize(0);
    file->seek(0);
    file->write(bytes);
    file->flush();
    for (int column : {0, 3}) {
        try {
            auto reader = iter_cells(file->fileName(), Encoding::Auto, column);
            CellRecord record;
            for (int i = 0; i < 100000 && reader->next(record); ++i) {
            }
        } catch (const AppError&) {
        }
    }
    return 0;
}
