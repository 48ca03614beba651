// Speed of the cell reader: plain text and CSV in MB/s, XLSX in rows per second, and the peak
// memory of reading XLSX sheets of two sizes (each read in a child process of its own, so that the
// figure is the reader's alone).
//
//   bench_cell_reader                 all measurements
//   bench_cell_reader read <path>     (child) reads one input, prints records and max RSS

#include "input/cell_reader.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>

#include <sys/resource.h>
#include <xlsxwriter.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// What one complete read of an input yields. A record is one cell, while rows counts changes of
// row number, so a CSV line of three fields can add three records but one row.
struct Pass {
    qint64 records = 0;
    qint64 rows = 0;
    double seconds = 0;
};

// Reads the input to its end and keeps nothing but counts, reusing a single record. The clock
// starts before iter_cells, so the time to open the input is part of seconds.
Pass read_input(const QString& path) {
    Pass pass;
    const auto start = Clock::now();
    auto reader = iter_cells(path);
    CellRecord record;
    qint64 last_row = -1;
    while (reader->next(record)) {
        ++pass.records;
        // Cells of one row arrive one after another, so a row counts when its number differs from
        // the previous record's. Row number 0 is never counted but still replaces last_row: the
        // sequence 1, 1, 2, 0, 2 gives three rows. Starting last_row at -1 lets the first record
        // count.
        if (record.row_no != last_row && record.row_no != 0) ++pass.rows;
        last_row = record.row_no;
    }
    pass.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return pass;
}

// Fills the file with whole blocks of whole lines, so no line is cut and the size may pass bytes
// by less than a block. A 12-byte line gives blocks of 87,382 lines or 1,048,584 bytes, and 200
// MiB takes 200 of them. The line must not be empty, or the block would never grow.
void write_text(const QString& path, qint64 bytes, const QByteArray& line) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) std::abort();
    QByteArray block;
    while (block.size() < (1 << 20))
        block += line;
    for (qint64 written = 0; written < bytes; written += block.size())
        f.write(block);
}

// Numbers, or text: inline strings when streamed in constant memory, else a shared strings table.
void write_xlsx(const QString& path, int rows, bool text, bool constant_memory = true) {
    // Zeroing the options leaves every setting not named here at the library's default.
    lxw_workbook_options options = {};
    // In this mode libxlsxwriter flushes a row once a later one begins, so rows have to be written
    // in ascending order, as the loop below does.
    options.constant_memory = constant_memory ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* wb = workbook_new_opt(path.toUtf8().constData(), &options);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "号码");
    char buf[32];
    for (int r = 0; r < rows; ++r) {
        // Every row gets its own 11-digit number, which a double holds exactly. In text mode no
        // two strings are equal, so a shared table needs an entry for each row.
        const double number = 13800000000.0 + r;
        if (text) {
            std::snprintf(buf, sizeof buf, "%.0f", number);
            worksheet_write_string(ws, static_cast<lxw_row_t>(r), 0, buf, nullptr);
        } else {
            worksheet_write_number(ws, static_cast<lxw_row_t>(r), 0, number, nullptr);
        }
    }
    // Closing is what assembles the file, and it also frees the workbook with its sheets, so wb
    // and ws are dead after this call.
    if (workbook_close(wb) != LXW_NO_ERROR) std::abort();
}

// The fastest of three passes after one that warms the page cache.
Pass best_pass(const QString& path) {
    read_input(path);
    Pass best;
    // Larger than any real pass, so the first timed one always replaces it; the default of 0 could
    // never be beaten.
    best.seconds = 1e9;
    for (int i = 0; i < 3; ++i) {
        const Pass pass = read_input(path);
        if (pass.seconds < best.seconds) best = pass;
    }
    return best;
}

// Megabytes here are decimal, so a file of 200 MiB is listed as about 209.7 MB.
void report_bytes(const char* what, const QString& path) {
    const double mb = static_cast<double>(QFile(path).size()) / 1e6;
    const Pass pass = best_pass(path);
    std::printf("%-34s %8.1f MB  %10lld records  %6.3f s  %7.1f MB/s\n", what, mb,
                static_cast<long long>(pass.records), pass.seconds, mb / pass.seconds);
}

void report_rows(const char* what, const QString& path) {
    const Pass pass = best_pass(path);
    std::printf("%-34s %10lld rows  %6.3f s  %10.0f rows/s\n", what, static_cast<long long>(pass.rows),
                pass.seconds, static_cast<double>(pass.rows) / pass.seconds);
}

// Runs this same program with the read argument and prints the line it answers with. The quotes
// keep a path with spaces as one argument in the shell that popen starts.
void report_rss(const char* self, const char* what, const QString& path) {
    const std::string command = std::string(self) + " read '" + path.toStdString() + "'";
    std::FILE* child = popen(command.c_str(), "r");
    char line[256] = {};
    if (!child || !std::fgets(line, sizeof line, child)) std::abort();
    pclose(child);
    // fgets has kept the child's newline, so the format adds none.
    std::printf("%-34s %s", what, line);
}

}  // namespace

int main(int argc, char** argv) {
    // Child mode returns before the temporary directory or any test file is made, so writing the
    // inputs cannot raise the peak it reports.
    if (argc == 3 && std::string(argv[1]) == "read") {
        const Pass pass = read_input(QString::fromLocal8Bit(argv[2]));
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        // Linux gives ru_maxrss in KiB, hence the division to reach MiB.
        std::printf("%lld rows, max RSS %ld MiB\n", static_cast<long long>(pass.rows),
                    usage.ru_maxrss / 1024);
        return 0;
    }

    // The directory and the workbooks in it are deleted when main returns, after both child
    // processes have finished.
    QTemporaryDir dir;
    // 200 MiB of one line repeated, read and removed again.
    const auto measure_text = [&dir](const char* what, const char* name, const QByteArray& line) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        write_text(path, 200LL << 20, line);
        report_bytes(what, path);
        // Removing each text before the next is written keeps only one of these large files on
        // disk at a time.
        QFile::remove(path);
    };
    measure_text("text, 12-byte lines", "numbers.txt", "13800138000\n");
    measure_text("text, Chinese log lines", "contacts.log",
                 "2024-03-05 08:30:00 客户 张三 电话 13800138000 已回访，备注：无\n");
    // The same lines in the other encodings that are read by our own decoders.
    const QByteArray log_line = "2024-03-05 08:30:00 客户 张三 电话 13800138000 已回访，备注：无\n";
    QTextCodec* gb18030 = QTextCodec::codecForName("GB18030");
    measure_text("text, Chinese log lines, GB 18030", "contacts_gb.log",
                 gb18030->fromUnicode(QString::fromUtf8(log_line)));
    const QString utf16_line = QString::fromUtf8(log_line);
    // FF FE marks little-endian UTF-16, which agrees with the host-order units of utf16() on a
    // little-endian machine. size() counts 16-bit units, hence twice as many bytes.
    measure_text("text, Chinese log lines, UTF-16", "contacts_16.log",
                 QByteArray("\xFF\xFE", 2) +
                     QByteArray(reinterpret_cast<const char*>(utf16_line.utf16()), utf16_line.size() * 2));
    measure_text("CSV, 4 fields with a quoted one", "contacts.csv",
                 "张三,13800138000,\"北京, 朝阳\",2024-03-05\n");
    measure_text("CSV, 3 number fields", "numbers.csv", "13800138000,13900139000,13700137000\n");

    const QString numbers = dir.filePath(QStringLiteral("numbers.xlsx"));
    write_xlsx(numbers, 1000000, false);
    report_rows("XLSX, 1,000,000 rows of numbers", numbers);
    const QString strings = dir.filePath(QStringLiteral("strings.xlsx"));
    write_xlsx(strings, 1000000, true);
    report_rows("XLSX, 1,000,000 rows of inline text", strings);
    const QString shared = dir.filePath(QStringLiteral("shared.xlsx"));
    write_xlsx(shared, 1000000, true, false);
    report_rows("XLSX, 1,000,000 shared strings", shared);

    const QString small = dir.filePath(QStringLiteral("small.xlsx"));
    write_xlsx(small, 100000, false);
    const QString large = dir.filePath(QStringLiteral("large.xlsx"));
    // 1,048,576 rows is the most an XLSX sheet can hold, over ten times the small one, so memory
    // that grows with the row count shows up between the two figures.
    write_xlsx(large, 1048576, false);
    report_rss(argv[0], "XLSX peak memory, 100,000 rows:", small);
    report_rss(argv[0], "XLSX peak memory, 1,048,576 rows:", large);
    return 0;
}
