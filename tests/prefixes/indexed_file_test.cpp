#include "prefixes/import_source.h"
#include "prefixes/prefix_table.h"
#include "support/indexed_prefix_file.h"
#include "support/jphn_builder.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QtEndian>

namespace {

#define S QStringLiteral

using namespace indexed_prefix_file;

Layout sound_layout() {
    Layout layout;
    layout.records = {"广东|广州|510000|020", "湖北|武汉|430000|027"};
    layout.entries = {{1990000, 0, 3}, {1990001, 1, 1}, {1990002, 0, 9}};
    return layout;
}

QString refusal(const QByteArray& bytes) {
    try {
        read_indexed_prefix_file(bytes, S("phone.dat"));
    } catch (const AppError& e) {
        return e.message();
    }
    return QString();
}

TEST(IndexedPrefixFile, ASoundFileGivesItsEntriesWithTheirCardTypes) {
    const PrefixTable t = read_indexed_prefix_file(build(sound_layout()), S("phone.dat"));
    EXPECT_EQ(t.rows, 3);
    ASSERT_EQ(t.entries.size(), 3u);
    EXPECT_EQ(t.entries[0].carrier, 3);
    EXPECT_EQ(t.entries[1].carrier, 1);
    EXPECT_EQ(t.entries[2].carrier, 0);  // an unknown card type: the block's carrier
    EXPECT_EQ(t.places[int(t.entries[1].place)], std::make_pair(S("湖北"), S("武汉")));
    EXPECT_EQ(t.line_word, S("条索引"));
}

// Damage that leaves no way to read the index refuses the file, saying what is wrong.
TEST(IndexedPrefixFile, AHostileHeaderOrIndexIsRefused) {
    const QByteArray sound = build(sound_layout());
    struct Case {
        const char* what;
        QByteArray bytes;
        QString says;
    };
    QByteArray huge = sound;
    patch_le(huge, int(4), 0x80000000u);  // an index announced 2 GB into the file
    QByteArray early = sound;
    patch_le(early, int(4), 4);
    QByteArray ragged = sound + "x";
    Layout unsorted = sound_layout();
    std::swap(unsorted.entries[0], unsorted.entries[2]);
    Layout empty = sound_layout();
    empty.entries.clear();
    const Case cases[] = {
        {"short", QByteArray("2502"), S("文件不足 8 字节")},
        {"offset past the end", huge, S("索引位置 2147483648 超出文件长度")},
        {"offset inside the header", early, S("索引位置 4 超出文件长度")},
        {"index not whole entries", ragged, S("不是 9 字节的整数倍")},
        {"index not sorted", build(unsorted), S("索引未按号段排序")},
        {"no entries", build(empty), S("索引为空")},
    };
    for (const Case& c : cases) {
        const QString message = refusal(c.bytes);
        EXPECT_TRUE(message.startsWith(S("phone.dat 不是完整的 phone.dat 索引格式文件："))) << c.what;
        EXPECT_TRUE(message.contains(c.says)) << c.what << ": " << message.toStdString();
    }
}

// Damage confined to single entries skips them, each with its entry number and reason.
TEST(IndexedPrefixFile, DamagedEntriesAreSkippedWithTheirNumbers) {
    Layout layout;
    layout.records = {"广东|广州|510000|020", QByteArray("\xFF\xFE|x|1|2"), "只有|两段", "|无省份|1|2"};
    layout.entries = {
        {1990000, 0, 3},      // 1 sound
        {1990001, -3, 3},     // 2 points into the header
        {1990002, 1, 3},      // 3 not UTF-8
        {1990003, 2, 3},      // 4 not four fields
        {1990004, 3, 3},      // 5 no province
        {1995000, -9999, 3},  // 6 points past the records
        {2000000, 0, 3},      // 7 not a mobile prefix
    };
    QByteArray bytes = build(layout);
    // Entry 6 points at the index itself, past the records.
    const quint32 index = qFromLittleEndian<quint32>(bytes.constData() + 4);
    patch_le(bytes, int(index + 5 * 9 + 4), index + 2);
    const PrefixTable t = read_indexed_prefix_file(bytes, S("phone.dat"));
    EXPECT_EQ(t.rows, 7);
    ASSERT_EQ(t.entries.size(), 1u);
    ASSERT_EQ(t.skipped_count, 6);
    const std::vector<std::pair<qint64, QString>> want = {
        {2, S("记录位置 3 不在记录区内")},
        {3, S("记录不是有效的 UTF-8 文本")},
        {4, S("记录不是“省份|城市|邮编|区号”的形式")},
        {5, S("缺少省份")},
        {6, S("记录位置 %1 不在记录区内").arg(index + 2)},
        {7, S("2000000 不是有效的手机号段")},
    };
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(t.skipped[int(i)].line, want[i].first);
        EXPECT_EQ(t.skipped[int(i)].reason, want[i].second);
    }
}

// The last record without its 0 byte runs into the index: no terminator before it.
TEST(IndexedPrefixFile, AnUnterminatedRecordIsSkipped) {
    Layout layout = sound_layout();
    QByteArray bytes = build(layout);
    const quint32 index = qFromLittleEndian<quint32>(bytes.constData() + 4);
    bytes[int(index) - 1] = 'x';  // the last record's 0 byte
    const PrefixTable t = read_indexed_prefix_file(bytes, S("phone.dat"));
    EXPECT_EQ(t.entries.size(), 2u);
    ASSERT_EQ(t.skipped_count, 1);
    EXPECT_EQ(t.skipped[0].reason, S("记录没有结束符"));
}

TEST(IndexedPrefixFile, TwoPlacesForOnePrefixRefuseTheFile) {
    Layout layout = sound_layout();
    layout.entries = {{1990000, 0, 3}, {1990000, 1, 3}};
    EXPECT_EQ(refusal(build(layout)),
              S("号段表前后矛盾：号段 1990000 在第 1 条索引为“广东 广州”，在第 2 条索引为“湖北 "
                "武汉”。请修正后再导入；未做任何更改。"));
}

// The import tells the layout from a JPHN database by its first bytes, whatever the file's name.
TEST(IndexedPrefixFile, TheImportTellsItFromJphnAndTablesByContent) {
    QTemporaryDir dir;
    const QString renamed = dir.filePath(S("prefixes.bin"));
    write_file(renamed, build(sound_layout()));
    const ImportSource layout = read_import_source(renamed);
    ASSERT_TRUE(layout.table);
    EXPECT_EQ(layout.table->format, S("phone.dat 索引格式"));

    // Named as a table, the same bytes are read as one (and have no prefix column).
    const QString named = dir.filePath(S("prefixes.csv"));
    write_file(named, build(sound_layout()));
    EXPECT_THROW(read_import_source(named), AppError);
    try {
        read_import_source(named);
    } catch (const AppError& e) {
        EXPECT_FALSE(e.message().contains(S("索引格式"))) << e.message().toStdString();
    }

    const QString jphn = dir.filePath(S("phone.dat"));
    write_file(jphn, QByteArray("JPHN") + QByteArray(40, '\0'));
    const ImportSource database = read_import_source(jphn);
    EXPECT_FALSE(database.table);
    EXPECT_EQ(database.jphn.size(), 44);

    const QString too_large = dir.filePath(S("big.dat"));
    write_file(too_large, QByteArray("2502") + QByteArray(int(PhoneDatabase::MAX_SIZE) - 3, '\0'));
    try {
        read_import_source(too_large);
        ADD_FAILURE() << "accepted";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), S("数据库文件过大。"));
    }
}

}  // namespace
