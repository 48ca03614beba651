// Hostile and mistaken ".xls" inputs: each ends in a clear Chinese error, never a crash, a hang or
// unbounded memory.
#include "support/test_support.h"
#include "support/xls_builder.h"
#include "xls_test_util.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <functional>

using namespace xls_builder;

namespace {

QByteArray fixture(const char* name) {
    return read_file(fixture_path(QString::fromUtf8(name)));
}

// A workbook large enough that its stream lies in regular sectors.
QByteArray big_stream(unsigned rows = 400) {
    // A BIFF8 NUMBER record takes 18 bytes, so 400 rows come to 7200 bytes, above the usual
    // 4096-byte limit of the mini stream.
    QByteArray cells;
    for (unsigned row = 0; row < rows; ++row)
        cells.append(number(row, 0, 13800138000.0 + row));
    return workbook_stream(xf(0), {{QStringLiteral("S"), cells}});
}

// Overwrites the successor that the allocation table names for sector `index`. The layout is taken
// by value, so the caller's copy stays intact.
QByteArray with_fat_entry(CompoundLayout layout, std::uint32_t index, std::uint32_t value) {
    put_u32(layout.bytes, layout.fat_entry_offset(index), value);
    return layout.bytes;
}

struct Case {
    const char* name;
    // A function rather than bytes, so that building the table reads no fixture; the input is made
    // when its case runs.
    std::function<QByteArray()> bytes;
    const char* message;  // a part of the expected message
};

// Shared by the cases where the data simply ends too early.
const char* const DAMAGED = "文件已损坏或不完整";

// The table is built on the first call and serves both the parameter range and the test body.
const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"empty file", [] { return QByteArray(); }, "文件是空的"},
        {"a CSV file named .xls", [] { return QByteArray("姓名,电话\n张三,13800138000\n"); }, "文本文件"},
        {"an HTML table named .xls",
         [] { return QByteArray("<html><table><tr><td>13800138000</td></tr></table></html>"); }, "文本文件"},
        {"an XLSX workbook named .xls",
         [] { return QByteArray("PK\x03\x04\x14\x00\x06\x00", 8) + QByteArray(200, '\0'); }, ".xlsx 格式"},
        {"a BIFF4 worksheet", [] { return record(0x0409, u16(0) + u16(0x10)) + eof(); }, "Excel 4.0"},
        {"random bytes", [] { return QByteArray("\x01\x02\x03\x00\xFF\xFE\x00\x00garbage", 15); },
         "不是有效的 .xls"},
        {"truncated inside the header", [] { return fixture("xls_types.xls").left(300); }, DAMAGED},
        {"truncated after the header", [] { return fixture("xls_types.xls").left(512); }, DAMAGED},
        {"truncated in the middle", [] { return fixture("xls_types.xls").left(30000); }, DAMAGED},
        {"truncated mini-stream workbook", [] { return fixture("xls_biff5_cp936.xls").left(3000); }, DAMAGED},
        {"allocation chain loops back on itself",
         [] {
             const CompoundLayout layout = build_compound({{QStringLiteral("Workbook"), big_stream()}});
             const std::uint32_t start = layout.stream_starts[0];
             // Sector start + 2 names the first sector as its successor, so following the chain
             // returns to its beginning instead of reaching an end mark.
             return with_fat_entry(layout, start + 2, start);
         },
         "循环"},
        {"allocation chain points outside the file",
         [] {
             const CompoundLayout layout = build_compound({{QStringLiteral("Workbook"), big_stream()}});
             // The first sector is still good; the fault shows when the chain is followed from the
             // second one.
             return with_fat_entry(layout, layout.stream_starts[0] + 1, 5000000);
         },
         "超出文件范围"},
        {"directory starts outside the file",
         [] {
             QByteArray bytes = xls_file(big_stream());
             // Header offset 0x30 holds the first directory sector.
             put_u32(bytes, 0x30, 700000);
             return bytes;
         },
         "超出文件范围"},
        {"directory entry points outside the file",
         [] {
             CompoundLayout layout = build_compound({{QStringLiteral("Workbook"), big_stream()}});
             // Entry 0 is the root, so entry 1 is the workbook stream; 0x74 is the field for its
             // starting sector.
             put_u32(layout.bytes, layout.directory_entry_offset(1) + 0x74, 900000);
             return layout.bytes;
         },
         "超出文件范围"},
        {"stream claims more bytes than the file",
         [] {
             CompoundLayout layout = build_compound({{QStringLiteral("Workbook"), big_stream()}});
             // Field 0x78 is the stream size. The claim is one byte short of 2 GiB, which must be
             // compared with the file before memory is reserved for it.
             put_u32(layout.bytes, layout.directory_entry_offset(1) + 0x78, 0x7FFFFFFF);
             return layout.bytes;
         },
         "数据流长度超出文件大小"},
        {"more allocation-table sectors than the file holds",
         [] {
             QByteArray bytes = xls_file(big_stream());
             // Header offset 0x2C counts the allocation-table sectors. At four bytes each, a list
             // of 0x10000000 sector numbers alone would take 1 GiB.
             put_u32(bytes, 0x2C, 0x10000000);
             return bytes;
         },
         "扇区分配表"},
        {"allocation-table list loops",
         [] {
             // 8000 rows make about 144000 bytes, or over 281 sectors of 512, so a count of 240
             // table sectors still fits in the file and the loop is what fails.
             QByteArray bytes = xls_file(big_stream(8000));
             // 240 table sectors: the list goes on past the header and past its first sector (1),
             // which names itself as the next.
             put_u32(bytes, 0x2C, 240);
             // Header offset 0x44 starts the list's overflow. The header holds 109 entries and an
             // overflow sector 127, together 236, so 240 forces a step to a second sector. The
             // last four bytes of the sector, at 508, hold that link.
             put_u32(bytes, 0x44, 1);
             put_u32(bytes, CompoundLayout::sector_offset(1) + 508, 1);
             return bytes;
         },
         "循环"},
        {"no workbook stream (another Office document)",
         [] {
             // The container itself is well formed, so the error has to come from the missing
             // stream name.
             return build_compound({{QStringLiteral("WordDocument"), QByteArray(5000, 'x')}}).bytes;
         },
         "没有工作簿数据"},
        {"an encrypted .xlsx in a compound file",
         [] {
             // Both streams hold filler, so recognition can rest on nothing but their names.
             return build_compound({{QStringLiteral("EncryptionInfo"), QByteArray(200, 'x')},
                                    {QStringLiteral("EncryptedPackage"), QByteArray(5000, 'y')}})
                 .bytes;
         },
         "已加密"},
        {"encrypted workbook",
         [] {
             // A FILEPASS record (0x002F) marks encryption. The records after it are left plain
             // here, so the marker itself must stop the reading.
             return xls_file(workbook_stream(record(0x002F, u16(1) + QByteArray(52, '\x11')) + xf(0),
                                             {{QStringLiteral("S"), number(0, 0, 1)}}));
         },
         "已加密"},
        {"shared-string count larger than its data",
         [] {
             // Both counts of the SST record claim a million strings while one follows, so memory
             // must not be reserved on the strength of the count.
             const QByteArray sst_record =
                 record(0x00FC, u32(1000000) + u32(1000000) + unicode_string(QStringLiteral("a")));
             return xls_file(workbook_stream(sst_record, {{QStringLiteral("S"), labelsst(0, 0, 0)}}));
         },
         "共享字符串表的字符串数多于其数据"},
        {"record length runs past the stream",
         [] {
             QByteArray stream = workbook_stream(xf(0), {{QStringLiteral("S"), number(0, 0, 1)}});
             // These are 24 bytes: a 4-byte header claiming 65535 bytes of payload, and 20 bytes
             // that exist. The removal below steps back over them to cut the 4-byte EOF.
             stream.append(u16(0x0203) + u16(0xFFFF) + QByteArray(20, '\0'));
             // the sheet's EOF is replaced by the overlong record
             stream.remove(stream.size() - 24 - 4, 4);
             return xls_file(stream);
         },
         "记录长度超出数据流末尾"},
        {"globals without an end",
         [] { return xls_file(bof(0x0005) + xf(0) + record(0x0085, u32(0) + u16(0) + u8(1) + u8(0) + "S")); },
         "缺少结束记录"},
        {"sheet offset beyond the stream",
         [] {
             // The first field of BOUNDSHEET (0x0085) is the stream offset of the sheet's BOF.
             return xls_file(bof(0x0005) + record(0x0085, u32(0x7FFFFFFF) + u16(0) + u8(1) + u8(0) + "S") +
                             eof());
         },
         "超出数据流"},
        {"sheets that share their records",
         [] {
             auto boundsheet = [](std::uint32_t offset) {
                 return record(0x0085, u32(offset) + u16(0) + u8(1) + u8(0) + "S");
             };
             const QByteArray head = bof(0x0005) + xf(0);
             // The shared BOF comes after the head, three BOUNDSHEET records and the globals' EOF.
             // A record's length does not depend on its offset, so boundsheet(0) can measure it.
             const auto offset =
                 static_cast<std::uint32_t>(head.size() + 3 * boundsheet(0).size() + eof().size());
             QByteArray cells;
             for (unsigned row = 0; row < 100; ++row)
                 cells.append(number(row, 0, row));
             // Read three times, the 100 records would yield 300 cells; repeated entries could
             // multiply a small file's output in this way.
             return xls_file(head + boundsheet(offset) + boundsheet(offset) + boundsheet(offset) + eof() +
                             bof(0x0010) + cells + eof());
         },
         "多个工作表指向同一段数据"},
        {"cell refers to a missing shared string",
         [] {
             // The table holds one string, index 0, and the cell asks for index 5.
             return xls_file(
                 workbook_stream(sst({QStringLiteral("a")}), {{QStringLiteral("S"), labelsst(0, 0, 5)}}));
         },
         "共享字符串不存在"},
        {"cell beyond column 256",
         [] {
             // Column indexes count from 0, so the highest one BIFF8 allows is 255.
             return xls_file(workbook_stream(xf(0), {{QStringLiteral("S"), number(0, 300, 1)}}));
         },
         "256"},
        {"cell record too short",
         [] {
             // A NUMBER record needs 14 bytes; this one stops after row and column.
             return xls_file(
                 workbook_stream(xf(0), {{QStringLiteral("S"), record(0x0203, u16(0) + u16(0))}}));
         },
         "长度不足"},
        {"text runs short of its count",
         [] {
             // The LABEL record announces 50 one-byte characters and holds two.
             return xls_file(workbook_stream(
                 xf(0),
                 {{QStringLiteral("S"), record(0x0204, cell_head(0, 0, 0) + u16(50) + u8(0) + "ab")}}));
         },
         DAMAGED},
    };
    return table;
}

// The parameter is an index into cases(), and the range below takes its size from there, so a new
// entry runs without further changes.
class XlsDamage : public ::testing::TestWithParam<std::size_t> {};

TEST_P(XlsDamage, FailsWithAClearMessage) {
    const Case& c = cases()[GetParam()];
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.xls"));
    write_file(path, c.bytes());
    // FAIL returns from the test when nothing is thrown. An exception of another type passes the
    // handler and also fails the test.
    try {
        read_xls(path);
        FAIL() << c.name << ": no error";
    } catch (const AppError& e) {
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message))) << c.name << ": " << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, XlsDamage, ::testing::Range<std::size_t>(0, cases().size()));

TEST(XlsCodepage, Biff5TextThatIsNotCodePage936) {
    QByteArray book = fixture("xls_biff5_cp936.xls");
    // The sheet name 客户 (BF CD BB A7 in code page 936) becomes the invalid pair 81 20.
    const QByteArray name("\xBF\xCD\xBB\xA7", 4);
    // Without a match the replacement would change nothing and the test would examine an intact
    // workbook.
    ASSERT_GT(book.indexOf(name), 0);
    // Four bytes replace four, so record lengths and stream offsets stay correct and the text is
    // the sole fault. 0x81 opens a two-byte character, and 0x20 cannot complete one.
    book.replace(name, QByteArray("\x81 \xBB\xA7", 4));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.xls"));
    write_file(path, book);
    try {
        read_xls(path);
        FAIL() << "no error";
    } catch (const AppError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("代码页 936"))) << e.what();
    }
}

}  // namespace
