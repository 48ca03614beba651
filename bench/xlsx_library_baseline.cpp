// The yardstick for XLSX result files: a bare program on the general workbook library (libxlsxwriter)
// in its constant-memory mode, writing one row per line of a text file with the twelve columns of a
// result row: the line as the number and the raw text, fixed region, carrier, status and source
// texts cycling through a few values, the line number and 1 as the two number columns, no styles,
// no frozen pane, no filter. Only timed (bench/compare_batch.sh).
// Usage: xlsx_library_baseline NUMBERS.txt OUT.xlsx
#include <xlsxwriter.h>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s NUMBERS.txt OUT.xlsx\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    static const char* const REGIONS[][3] = {
        {"广东 深圳", "广东", "深圳"}, {"北京", "北京", "北京"},      {"浙江 杭州", "浙江", "杭州"},
        {"四川 成都", "四川", "成都"}, {"江苏 南京", "江苏", "南京"}, {"湖北 武汉", "湖北", "武汉"},
    };
    static const char* const CARRIERS[] = {"中国移动", "中国联通", "中国电信"};

    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(argv[2], &options);
    if (book == nullptr) return 1;
    lxw_worksheet* sheet = workbook_add_worksheet(book, "查询结果");
    static const char* const HEADERS[] = {"号码",   "归属地", "运营商", "虚拟运营商 / 业务",
                                          "状态",   "省份",   "城市",   "来源文件",
                                          "工作表", "行号",   "列号",   "原始号码"};
    for (lxw_col_t c = 0; c < 12; ++c)
        worksheet_write_string(sheet, 0, c, HEADERS[c], nullptr);

    std::string line;
    lxw_row_t row = 0;
    while (std::getline(in, line)) {
        ++row;
        const auto& region = REGIONS[row % 6];
        int error = worksheet_write_string(sheet, row, 0, line.c_str(), nullptr);
        error |= worksheet_write_string(sheet, row, 1, region[0], nullptr);
        error |= worksheet_write_string(sheet, row, 2, CARRIERS[row % 3], nullptr);
        error |= worksheet_write_string(sheet, row, 4, "正常", nullptr);
        error |= worksheet_write_string(sheet, row, 5, region[1], nullptr);
        error |= worksheet_write_string(sheet, row, 6, region[2], nullptr);
        error |= worksheet_write_string(sheet, row, 7, argv[1], nullptr);
        error |= worksheet_write_number(sheet, row, 9, double(row), nullptr);
        error |= worksheet_write_number(sheet, row, 10, 1, nullptr);
        error |= worksheet_write_string(sheet, row, 11, line.c_str(), nullptr);
        if (error != 0) return 1;
    }
    if (workbook_close(book) != LXW_NO_ERROR) return 1;
    std::printf("%lu rows\n", static_cast<unsigned long>(row));
    return 0;
}
