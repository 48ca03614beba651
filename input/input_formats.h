#pragma once

#include <QString>

// The input formats, in one table: a file is an input when its extension is in it, the row names
// the reader that reads it, and the file chooser's filter and every text that lists the formats
// are made from it. A new format is one more row (and its reader).

// The readers of the cell reader (input/cell_reader.cpp dispatches on them).
enum class InputReader {
    Text,  // lines of text (text_reader)
    Csv,   // comma-, semicolon- or bar-separated records, the delimiter detected (csv_reader)
    Tsv,   // tab-separated records (csv_reader)
    Xlsx,  // an Office Open XML workbook (xlsx_reader)
    Xls,   // a legacy workbook's name, read by what the file holds: BIFF8 (xls_reader), an XLSX
           // workbook, a web page's tables or delimited text (cell_reader)
    Html,  // a web page's tables (html_reader)
};

struct InputFormat {
    const char* extension;  // with its dot, in lower case
    InputReader reader;
    const char* name;  // as the texts list it: "TXT"
    // Counted among the "Excel" files where a text names the workbooks as one.
    bool workbook;
};

inline constexpr InputFormat INPUT_FORMATS[] = {
    {".txt", InputReader::Text, "TXT", false},   {".csv", InputReader::Csv, "CSV", false},
    {".tsv", InputReader::Tsv, "TSV", false},    {".log", InputReader::Text, "LOG", false},
    {".vcf", InputReader::Text, "VCF", false},   {".xlsx", InputReader::Xlsx, "XLSX", true},
    {".xlsm", InputReader::Xlsx, "XLSM", true},  {".xls", InputReader::Xls, "XLS", true},
    {".et", InputReader::Xls, "ET", true},       {".htm", InputReader::Html, "HTM", false},
    {".html", InputReader::Html, "HTML", false},
};

// The format of a file by its extension (lower_extension), or nullptr when it is no input.
const InputFormat* input_format_of(const QString& path);
// Whether a file of this name is an input by its extension.
inline bool is_input_name(const QString& path) {
    return input_format_of(path) != nullptr;
}

// "TXT、CSV、TSV、LOG、VCF、XLSX、XLSM、XLS": every format's name, in the table's order.
QString input_format_names();
// "TXT、CSV、TSV、LOG、VCF 或 Excel": the formats that are no workbook, and the workbooks as one.
QString input_format_kinds();
// The file chooser's filter: "支持的文件 (*.txt *.csv …);;所有文件 (*)".
QString input_file_filter();
