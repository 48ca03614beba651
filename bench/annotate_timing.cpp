// "原表加列" on a large workbook: a customer list of one million rows and five columns (name, mobile
// number as text, address, amount, date), written by the general workbook library as a spreadsheet
// program would, then timed through the two passes the annotated result adds to a plain job: the copy
// of the package with each row's seven cells appended (AnnotatedWorkbook: the first pass that finds the
// sheet's used range, and the streamed copy), beside a full read of the same workbook by the cell
// reader (what every job does first). Time the plain job on the same file with the batch command, as
// the README says.
//
// usage: annotate_timing FOLDER     (writes FOLDER/customers.xlsx when missing, and the copy)
#include "base/platform.h"
#include "input/cell_reader.h"
#include "writers/annotated_workbook.h"

#include <xlsxwriter.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int ROWS = 1000000;

void write_customers(const QString& path) {
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(path.toUtf8().constData(), &options);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "客户");
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "yyyy-mm-dd");
    const char* header[] = {"姓名", "手机", "地址", "金额", "日期"};
    for (int c = 0; c < 5; ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), header[c], nullptr);
    char buf[64];
    for (int r = 1; r <= ROWS; ++r) {
        std::snprintf(buf, sizeof buf, "客户%d", r);
        worksheet_write_string(ws, lxw_row_t(r), 0, buf, nullptr);
        std::snprintf(buf, sizeof buf, "%lld", 13800000000LL + (r * 7919LL) % 100000000LL);
        worksheet_write_string(ws, lxw_row_t(r), 1, buf, nullptr);
        std::snprintf(buf, sizeof buf, "广东省广州市天河区%d号", r % 997);
        worksheet_write_string(ws, lxw_row_t(r), 2, buf, nullptr);
        worksheet_write_number(ws, lxw_row_t(r), 3, 100.0 + r % 1000 / 4.0, nullptr);
        worksheet_write_number(ws, lxw_row_t(r), 4, 46000 + r % 365, date);
    }
    if (workbook_close(wb) != LXW_NO_ERROR) std::abort();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    const QString input = folder + QStringLiteral("/customers.xlsx");
    if (!QFile::exists(input)) write_customers(input);
    std::printf("input: %s, %.1f MB, %d data rows x 5 columns\n", argv[1], QFile(input).size() / 1e6, ROWS);

    QElapsedTimer timer;
    timer.start();
    qint64 records = 0;
    {
        auto reader = iter_cells(input);
        CellRecord record;
        while (reader->next(record))
            ++records;
    }
    std::printf("cell reader, whole workbook:        %6.2f s (%lld records)\n", timer.elapsed() / 1000.0,
                static_cast<long long>(records));

    const QString output = folder + QStringLiteral("/customers_归属地.xlsx");
    QFile::remove(output);
    AnnotationTexts texts = {QString(),
                             QStringLiteral("广东"),
                             QStringLiteral("广州"),
                             QStringLiteral("020"),
                             QStringLiteral("中国移动"),
                             QString(),
                             QStringLiteral("匹配成功")};
    timer.restart();
    {
        platform::File out = platform::create_new(output);
        AnnotatedWorkbook book(input, out, output);
        book.begin_sheet(0);
        std::printf("  used range found:                 %6.2f s\n", timer.elapsed() / 1000.0);
        book.add_row(1, annotation_captions());
        for (int r = 2; r <= ROWS + 1; ++r) {
            texts[0] = QString::number(13800000000LL + (r * 7919LL) % 100000000LL);
            book.add_row(r, texts);
        }
        book.close();
    }
    std::printf("annotated copy (used range + copy): %6.2f s, %.1f MB\n", timer.elapsed() / 1000.0,
                QFile(output).size() / 1e6);
    return 0;
}
