// Writes the customer workbook of the Excel benchmarks as a general workbook library writes it (every
// text once in the shared strings table, dates as numbers in a date format), and beside it the same
// phone texts one per line, the text input the workbook is compared with:
//   make_workbook ROWS BOOK.xlsx NUMBERS.txt
// Five columns under a header row: 姓名, 手机 (in mixed forms: plain, spaced, dashed, with +86 or
// 0086, in words, and every seventh one a number cell), 地址 (Chinese with Latin letters and digits),
// 金额 (a number) and 日期 (a date cell). The output is the same for the same arguments.

#include <xlsxwriter.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* const SURNAMES[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周",
                                "徐", "孙", "马", "朱", "胡", "郭", "何", "高", "林", "罗"};
const char* const GIVEN[] = {"伟", "芳", "娜",   "秀英", "敏", "静",   "丽",   "强",   "磊",   "军",
                             "洋", "勇", "艳",   "杰",   "娟", "涛",   "明",   "超",   "秀兰", "霞",
                             "平", "刚", "桂英", "建华", "文", "晓东", "海燕", "志强", "Amy",  "Tom"};
const char* const CITIES[] = {"北京市朝阳区", "上海市浦东新区", "广州市天河区", "深圳市南山区",
                              "杭州市西湖区", "成都市武侯区",   "武汉市洪山区", "南京市鼓楼区",
                              "西安市雁塔区", "重庆市渝北区"};
const char* const STREETS[] = {"建国路", "世纪大道", "天河路", "科技园南路",
                               "文三路", "人民南路", "珞喻路", "中山北路"};
const char* const BUILDINGS[] = {"SOHO现代城", "IFC国金中心", "Wework联合办公", "A座", "B栋", "K11购物中心"};
const char* const PREFIXES[] = {"130", "131", "132", "133", "135", "136", "137", "138", "139",
                                "150", "151", "152", "155", "156", "158", "159", "166", "177",
                                "180", "181", "186", "187", "188", "189", "191", "198", "199"};

template <typename T, std::size_t N>
constexpr std::size_t count_of(T (&)[N]) {
    return N;
}

// A fixed sequence: the same workbook for the same row count.
struct Random {
    std::uint64_t state = 20270104;
    std::uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33);
    }
    std::uint32_t below(std::uint32_t n) { return next() % n; }
};

// The phone of a row in one of its written forms; `number` is set for a number cell.
std::string phone_text(Random& random, long long& number) {
    char digits[12];
    std::snprintf(digits, sizeof digits, "%s%08u", PREFIXES[random.below(count_of(PREFIXES))],
                  random.below(100000000));
    const std::string d(digits);
    const std::string a = d.substr(0, 3), b = d.substr(3, 4), c = d.substr(7);
    number = -1;
    switch (random.below(7)) {
        case 0:
            number = std::atoll(digits);
            return d;
        case 1:
            return d;
        case 2:
            return a + " " + b + " " + c;
        case 3:
            return a + "-" + b + "-" + c;
        case 4:
            return "+86 " + d;
        case 5:
            return "0086-" + d;
        default:
            return "手机：" + d;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_workbook ROWS BOOK.xlsx NUMBERS.txt\n");
        return 2;
    }
    const long rows = std::atol(argv[1]);
    std::FILE* text = std::fopen(argv[3], "w");
    if (rows < 1 || !text) {
        std::fprintf(stderr, "make_workbook: bad row count or cannot write %s\n", argv[3]);
        return 1;
    }
    lxw_workbook* book = workbook_new(argv[2]);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "客户");
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "yyyy-mm-dd");
    const char* const headers[] = {"姓名", "手机", "地址", "金额", "日期"};
    for (lxw_col_t c = 0; c < 5; ++c)
        worksheet_write_string(sheet, 0, c, headers[c], nullptr);

    Random random;
    for (long r = 1; r <= rows; ++r) {
        const auto row = static_cast<lxw_row_t>(r);
        const std::string name =
            std::string(SURNAMES[random.below(count_of(SURNAMES))]) + GIVEN[random.below(count_of(GIVEN))];
        worksheet_write_string(sheet, row, 0, name.c_str(), nullptr);
        long long number = -1;
        const std::string phone = phone_text(random, number);
        if (number >= 0) {
            worksheet_write_number(sheet, row, 1, static_cast<double>(number), nullptr);
        } else {
            worksheet_write_string(sheet, row, 1, phone.c_str(), nullptr);
        }
        std::fprintf(text, "%s\n", phone.c_str());
        char address[160];
        std::snprintf(address, sizeof address, "%s%s%u号%s%u室", CITIES[random.below(count_of(CITIES))],
                      STREETS[random.below(count_of(STREETS))], 1 + random.below(300),
                      BUILDINGS[random.below(count_of(BUILDINGS))], 101 + random.below(3000));
        worksheet_write_string(sheet, row, 2, address, nullptr);
        worksheet_write_number(sheet, row, 3, random.below(10000000) / 100.0, nullptr);
        worksheet_write_number(sheet, row, 4, 43831 + random.below(1500), date);  // 2020 to 2024
    }
    const lxw_error error = workbook_close(book);
    if (error != LXW_NO_ERROR || std::fclose(text) != 0) {
        std::fprintf(stderr, "make_workbook: %s\n", lxw_strerror(error));
        return 1;
    }
    return 0;
}
