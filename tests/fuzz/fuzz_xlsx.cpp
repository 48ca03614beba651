// Feeds arbitrary bytes to the XLSX reader. With the first byte even they are the workbook file
// itself; otherwise they are split the parts of a workbook (sheet, shared
// strings, styles, workbook, its relationships) at the byte 0x01 and stored in a well-formed ZIP archive, so
// that the XML readers get the mutations. The reader must deliver records or fail with an AppError.

#include "input/cell_reader.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <unistd.h>
#include <zip.h>
#include <cstdint>

namespace {

const char* const PART_NAMES[] = {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/styles.xml",
                                  "xl/workbook.xml", "xl/_rels/workbook.xml.rels"};

const char* const DEFAULT_PARTS[] = {
    "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>",
    "<sst><si><t>13800138000</t></si></sst>",
    "<styleSheet><cellXfs><xf numFmtId=\"14\"/></cellXfs></styleSheet>",
    "<workbook xmlns:r=\"r\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>",
    "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"x/sharedStrings\" Target=\"sharedStrings.xml\"/>"
    "<Relationship Id=\"rId3\" Type=\"x/styles\" Target=\"styles.xml\"/></Relationships>",
};

bool write_parts(const QString& path, const QByteArray& bytes) {
    const QList<QByteArray> pieces = bytes.split('\x01');
    int error = 0;
    zip_t* z = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) return false;
    QList<QByteArray> keep;
    for (int i = 0; i < 5; ++i)
        keep.append(i < pieces.size() ? pieces[i] : QByteArray(DEFAULT_PARTS[i]));
    for (int i = 0; i < 5; ++i) {
        zip_source_t* src =
            zip_source_buffer(z, keep[i].constData(), static_cast<zip_uint64_t>(keep[i].size()), 0);
        const zip_int64_t index = zip_file_add(z, PART_NAMES[i], src, ZIP_FL_OVERWRITE);
        if (index >= 0) zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    return zip_close(z) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const QString path = QStringLiteral("/tmp/fuzz_xlsx_%1.xlsx").arg(getpid());
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    if (data[0] & 1) {
        if (!write_parts(path, rest)) return 0;
    } else {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(rest);
    }
    const int column = (data[0] >> 1) & 3;
    try {
        auto reader = iter_cells(path, Encoding::Auto, column);
        CellRecord record;
        while (reader->next(record)) {
            if (record.fraction < 0.0 || record.fraction > 1.0) __builtin_trap();
            if (column != 0 && record.col_no != column && record.col_no != 0) __builtin_trap();
        }
    } catch (const AppError&) {
    }
    return 0;
}
