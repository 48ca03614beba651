// The import of a large prefix table, timed: a 520,000-row table written as CSV, as an XLSX workbook
// and in the 9-byte-index binary layout, each read, combined with the built-in data into a JPHN v3
// database and validated, as the batch command's --write-database and the window's preview do.
// The preview reads the file once and combines it in both modes.
//
// usage: prefix_import_timing [ROWS]   (default 520000)

#include "lookup/phone_database.h"
#include "prefixes/import_source.h"
#include "tests/support/indexed_prefix_file.h"

#include <xlsxwriter.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <vector>

namespace {

// Sums user and system time over all threads of the process, so an import's cost is the difference
// of two readings, worker threads included.
double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Row {
    quint32 prefix;
    QString province;
    QString city;
    // Not owned: it points to a string literal, which outlives every row.
    const char* carrier;
};

// The first `count` prefixes of the mobile blocks, each given one of the built-in data's cities
// written the long way ("广东省", "广州市").
std::vector<Row> make_rows(int count, const PhoneDatabase& builtin) {
    static const char* carriers[] = {"移动", "联通", "电信", "中国移动", "虚拟运营商"};
    const auto& cities = builtin.cities();
    std::vector<Row> rows;
    // 52 blocks of 10,000 prefixes each, 520,000 in all, so a larger count still yields 520,000
    // rows.
    const quint32 blocks[] = {130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 145, 147, 150,
                              151, 152, 153, 155, 156, 157, 158, 159, 162, 165, 166, 167, 170,
                              171, 172, 173, 175, 176, 177, 178, 180, 181, 182, 183, 184, 185,
                              186, 187, 188, 189, 190, 191, 192, 193, 195, 196, 197, 198, 199};
    for (quint32 block : blocks) {
        // Block 130 covers 1300000 to 1309999. Once count rows exist, the condition fails at once
        // for the remaining blocks too; a count of zero or less gives no rows.
        for (quint32 p = block * 10000; p < block * 10000 + 10000 && int(rows.size()) < count; ++p) {
            const auto& c = cities[int(p % quint32(cities.size()))];
            // A pair with equal names is a city that is its own province: 北京 and 北京 become 北京市
            // twice, while 广东 and 广州 become 广东省 and 广州市.
            const bool municipality = c.first == c.second;
            rows.push_back(
                {p, municipality ? c.first + "市" : c.first + "省", c.second + "市", carriers[p % 5]});
        }
    }
    return rows;
}

void write_csv(const QString& path, const std::vector<Row>& rows) {
    QByteArray out = "号段,省份,城市,运营商\n";
    for (const Row& r : rows)
        out += QByteArray::number(r.prefix) + ',' + r.province.toUtf8() + ',' + r.city.toUtf8() + ',' +
               r.carrier + '\n';
    // The file is flushed and closed when f goes out of scope, so it is complete on disk before an
    // import reads it.
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(out);
}

void write_xlsx(const QString& path, const std::vector<Row>& rows) {
    lxw_workbook_options options{};
    // The library then keeps only the current row in memory, so rows must be written in ascending
    // order, and texts go into the cells instead of a shared strings table.
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(path.toUtf8().constData(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "号段");
    const char* header[] = {"号段", "省份", "城市", "运营商"};
    for (int c = 0; c < 4; ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c), header[c], nullptr);
    // Row 0 holds the header.
    lxw_row_t r = 1;
    for (const Row& row : rows) {
        worksheet_write_number(sheet, r, 0, row.prefix, nullptr);
        worksheet_write_string(sheet, r, 1, row.province.toUtf8().constData(), nullptr);
        worksheet_write_string(sheet, r, 2, row.city.toUtf8().constData(), nullptr);
        worksheet_write_string(sheet, r, 3, row.carrier, nullptr);
        ++r;
    }
    // Assembles the file and frees the book; until this call there is no workbook to read.
    workbook_close(book);
}

// Stores one text record per built-in city and lets each entry refer to its record by index. The
// index is the same remainder make_rows uses, so a prefix keeps its city. The carrier does not
// follow the row: it is a code from 1 to 6, so 1300000 has 移动 in the row (remainder 0 of 5) but
// code 5 here (remainder 4 of 6).
void write_indexed(const QString& path, const std::vector<Row>& rows, const PhoneDatabase& builtin) {
    indexed_prefix_file::Layout layout;
    const auto& cities = builtin.cities();
    for (const auto& c : cities)
        layout.records.push_back((c.first + "|" + c.second + "|100000|0100").toUtf8());
    for (const Row& r : rows)
        layout.entries.push_back(
            {r.prefix, int(r.prefix % quint32(cities.size())), std::uint8_t(1 + r.prefix % 6)});
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(indexed_prefix_file::build(layout));
}

// The wall clock is never restarted, so the three times are cumulative: a stage's own cost is its
// figure minus the one before. The CPU figure spans both modes, while the prefix count is that of
// the supplemented database.
void time_import(const char* what, const QString& path, const PhoneDatabase& builtin) {
    QElapsedTimer wall;
    const double cpu = cpu_seconds();
    wall.start();
    const ImportSource source = read_import_source(path);
    const double read = wall.elapsed() / 1000.0;
    const ImportResult result = import_result(source, builtin, ImportMode::Supplement);
    const PhoneDatabasePtr database = imported_database(result, QStringLiteral("导入"));
    const double built = wall.elapsed() / 1000.0;
    // The preview: the other mode as well, from the same reading.
    const ImportResult replaced = import_result(source, builtin, ImportMode::Replace);
    const PhoneDatabasePtr other = imported_database(replaced, QStringLiteral("导入"));
    const double preview = wall.elapsed() / 1000.0;
    std::printf(
        "%-6s %9lld bytes  read %.2f s  read+combine+validate %.2f s  preview (both modes) %.2f s  "
        "cpu %.2f s  %d prefixes\n",
        what, static_cast<long long>(QFile(path).size()), read, built, preview, cpu_seconds() - cpu,
        database->count());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Text that is not a number gives 0, and the tables then hold no prefixes.
    const int count = argc > 1 ? std::atoi(argv[1]) : 520000;
    const PhoneDatabasePtr builtin = PhoneDatabase::builtin();
    const std::vector<Row> rows = make_rows(count, *builtin);
    QTemporaryDir dir;
    const QString csv = dir.filePath("table.csv");
    const QString xlsx = dir.filePath("table.xlsx");
    const QString dat = dir.filePath("phone.dat");
    // All three files are written before the first import, so writing them is in none of the
    // times.
    write_csv(csv, rows);
    write_xlsx(xlsx, rows);
    write_indexed(dat, rows, *builtin);
    std::printf("%zu rows\n", rows.size());
    time_import("CSV", csv, *builtin);
    time_import("XLSX", xlsx, *builtin);
    time_import("binary", dat, *builtin);
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // The peak covers the whole process, building the rows and writing the files included, not a
    // single import. Linux reports it in KiB, hence the division.
    std::printf("peak memory %ld MiB\n", u.ru_maxrss / 1024);
    return 0;
}
