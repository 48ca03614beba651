#pragma once

#include <QString>

class QCommandLineParser;

// One option of trellion-batch, declared once: the parser, the help (`--help`) and the manual page's
// option list (generated at build time by batch/manual_options.cpp) are all made from BATCH_OPTIONS.
struct BatchOption {
    const char* names;               // its names, the short one first, separated by commas: "o,output"
    const char* value;               // the value's name in the help ("目录", "csv|xlsx"); null for a switch
    const char* help;                // what it does, in the help's words; '\n' where the help breaks the line
    const char* fallback = nullptr;  // the value when the option is not given; null for none
};

// Adding an option: a row here (in the order the help lists it) and its handling in batch/main.cpp,
// which reads it by its long name (`parser.isSet("recursive")`, `parser.value("format")`).
inline constexpr BatchOption BATCH_OPTIONS[] = {
    {"o,output", "目录", "结果文件的保存目录（必填；不存在时自动创建）"},
    {"pasted-file", "文件",
     "把文件内容（UTF-8）作为“粘贴号码”处理；“-”表示标准输入；\n"
     "边读边查，单行不超过 4 MB；可以是管道，等待输入时按 Ctrl+C 停止"},
    {"recursive", nullptr, "包含子文件夹"},
    {"preserve", nullptr, "在保存目录中保留子文件夹结构（与 --recursive 一起使用）"},
    {"format", "csv|xlsx", "结果文件格式，默认 csv", "csv"},
    {"annotate", nullptr,
     "原表加列：结果文件是输入本身（每行每格原样保留），右侧加上号码、省份、\n"
     "城市、区号、运营商、虚拟运营商 / 业务、状态七列；--column 指定号码列；\n"
     "不能与 --dedup file|all 或 --drop-invalid 同用"},
    {"encoding", "编码",
     "文本和 CSV 输入的编码：auto（默认）、utf-8、utf-8-sig、gb18030、\n"
     "utf-16、utf-16-le、utf-16-be、utf-32",
     "auto"},
    {"column", "N", "只读取第 N 列（CSV 和 Excel 输入）；0 表示全部列（默认）", "0"},
    {"split-by", "province|city|carrier|status",
     "任务结束后把全部结果按省份、城市、运营商或状态拆分：每组一个文件（格式同 --format），\n"
     "写入保存目录中的新文件夹“筛选结果_时间_按省份”等，附“统计.csv”"},
    {"dedup", "none|file|all", "号码去重：不去重（默认）、文件内去重、全部去重", "none"},
    {"drop-invalid", nullptr, "不输出无效号码"},
    {"strict", nullptr, "整格/行校验：每个单元格或每行作为一个号码"},
    {"database", "文件",
     "使用指定的数据库文件：JPHN v3 格式数据库、号段表（CSV、TSV、TXT、\n"
     "XLSX、XLSM、XLS）或 phone.dat 索引格式；号段表与内置数据合并后使用；\n"
     "默认使用本地数据库缓存，不可用时使用内置数据库"},
    {"database-mode", "supplement|replace",
     "号段表的用法：supplement 补充内置数据（默认，两者都有地区时以号段表为准）、\n"
     "replace 只用号段表",
     "supplement"},
    {"write-database", "文件",
     "与 --database 同用：把合并后的数据库写成 JPHN v3 文件后退出（不需要输入\n"
     "和 -o）；不会覆盖已有文件；导入报告打印到标准错误，\n"
     "与 --json 同用时以 JSON 打印到标准输出"},
    {"store", "文件",
     "把结果库保存到该路径（默认使用临时文件，结束后删除）；\n"
     "该路径必须是新文件：已有文件不会被写入，命令以状态 2 拒绝"},
    {"json", nullptr, "结束时在标准输出打印 JSON 格式的完成记录"},
    {"summary", nullptr,
     "结束时统计全部结果：按状态、运营商（虚拟运营商单列）、省份和城市；\n"
     "与 --json 同用时写入完成记录，否则打印到标准错误"},
    {"h,help", nullptr, "显示本帮助"},
    {"version", nullptr, "显示版本号和内置数据库的数据日期"},
};

// Declares every option of BATCH_OPTIONS to `parser`.
void add_batch_options(QCommandLineParser& parser);

// The text `--help` prints: the usage with the input formats `formats` (input_format_names(): this
// library runs at build time too and links no core), the options of BATCH_OPTIONS in two columns,
// the log, the stop and the exit statuses.
QString batch_help(const QString& formats);

// The manual page's option list: one roff paragraph (.TP) per option of BATCH_OPTIONS, with the same
// texts as the help.
QString batch_manual_options();
