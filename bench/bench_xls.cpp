// Speed and memory of the legacy workbook reader.
//
// Writes two BIFF8 workbooks into a temporary folder and streams every cell of each through
// open_xls_cells, as the scan job does:
//   dense   65,536 rows × 12 columns: phone numbers, dates, unique texts, shared texts, integers and
//           decimals (the shared-string table spans many CONTINUE records);
//   sparse  a single cell at IV65536, delivered as 65,536 × 256 records.
// Further .xls paths given on the command line (for instance a file saved by a spreadsheet
// program) are measured the same way. For each input it prints the best of five runs, the records
// per second and the peak resident memory while reading (VmHWM after resetting it), next to the
// file size.
#include "input/xls_reader.h"
#include "tests/support/xls_builder.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

using namespace xls_builder;

namespace {

// The shared-string table as Excel writes it: an SST record and CONTINUE records of at most 8224
// bytes, a string never split (a new record starts where the next one does not fit).
QByteArray shared_strings(const std::vector<QString>& strings) {
    QByteArray out;
    QByteArray current =
        u32(static_cast<std::uint32_t>(strings.size())) + u32(static_cast<std::uint32_t>(strings.size()));
    std::uint16_t type = 0x00FC;
    for (const QString& s : strings) {
        const QByteArray encoded = unicode_string(s);
        if (current.size() + encoded.size() > 8224) {
            out.append(record(type, current));
            current.clear();
            type = 0x003C;
        }
        current.append(encoded);
    }
    out.append(record(type, current));
    return out;
}

QByteArray dense_workbook() {
    constexpr unsigned ROWS = 65536;
    std::vector<QString> strings = {QStringLiteral("北京"), QStringLiteral("上海")};
    for (unsigned r = 0; r < ROWS; ++r)
        strings.push_back(QStringLiteral("客户%1 电话").arg(r));
    const QByteArray globals = xf(0) + xf(14) + shared_strings(strings);
    QByteArray cells;
    cells.reserve(ROWS * 12 * 16);
    for (unsigned r = 0; r < ROWS; ++r) {
        cells.append(number(r, 0, 13800000000.0 + r, 0));  // phone number
        cells.append(rk_int(r, 1, 45000 + r % 1000, 1));   // date
        cells.append(labelsst(r, 2, 2 + r, 0));            // unique text
        cells.append(labelsst(r, 3, r % 2, 0));            // shared text
        cells.append(rk_int(r, 4, static_cast<std::int32_t>(r), 0));
        cells.append(number(r, 5, r * 1.25, 0));
        cells.append(number(r, 6, 19900000000.0 + r, 0));
        cells.append(rk_int(r, 7, 7, 0));
        cells.append(labelsst(r, 8, 2 + (r * 7) % ROWS, 0));
        cells.append(number(r, 9, -0.5 * r, 0));
        cells.append(rk_int(r, 10, static_cast<std::int32_t>(r % 100), 0));
        cells.append(number(r, 11, 13900000000.0 + r, 0));
    }
    return xls_file(workbook_stream(globals, {{QStringLiteral("客户"), cells}}));
}

QByteArray sparse_workbook() {
    return xls_file(
        workbook_stream(xf(0), {{QStringLiteral("稀疏"), label(65535, 255, QStringLiteral("13800138000"))}}));
}

long status_kib(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
    return -1;
}

void reset_peak_memory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void measure(const char* name, const QString& path) {
    double best = 1e9;
    long records = 0;
    long peak = 0;
    malloc_trim(0);
    const long before = status_kib("VmRSS:");
    for (int run = 0; run < 5; ++run) {
        malloc_trim(0);
        reset_peak_memory();
        const auto start = std::chrono::steady_clock::now();
        auto reader = open_xls_cells(path, 0, nullptr);
        CellRecord record;
        long n = 0;
        while (reader->next(record))
            ++n;
        reader.reset();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, seconds);
        records = n;
        peak = std::max(peak, status_kib("VmHWM:"));
    }
    std::printf(
        "%-8s file %7.2f MB  records %9ld  best %7.1f ms  %6.1f M records/s  RSS before %5.1f MB, peak %5.1f "
        "MB\n",
        name, QFileInfo(path).size() / 1e6, records, best * 1e3, records / best / 1e6, before / 1024.0,
        peak / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir dir;
    const QString dense = dir.filePath(QStringLiteral("dense.xls"));
    const QString sparse = dir.filePath(QStringLiteral("sparse.xls"));
    for (const auto& [path, bytes] :
         {std::make_pair(dense, dense_workbook()), std::make_pair(sparse, sparse_workbook())}) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    measure("dense", dense);
    measure("sparse", sparse);
    for (int i = 1; i < argc; ++i)
        measure(argv[i], QString::fromLocal8Bit(argv[i]));
    return 0;
}
