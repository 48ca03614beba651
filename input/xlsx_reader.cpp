#include "input/xlsx_reader.h"

#include "input/excel_dates.h"
#include "input/reader_support.h"
#include "input/xlsx_package.h"
#include "input/xml_parser.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>

namespace {

constexpr int MAX_COLUMNS = 16384;  // column XFD

// The letters of a column number from 1 up: 1 is "A", 27 "AA", 16385 "XFE".
QString column_letters(int column) {
    QString letters;
    for (; column > 0; column = (column - 1) / 26)
        letters.prepend(QChar(u'A' + (column - 1) % 26));
    return letters;
}

// One cell of the row being delivered. Text lives in the row's text buffer, shared strings in the
// package, so that a row costs no allocation per cell.
struct CellSlot {
    enum class Kind : quint8 { None, Bool, Int, Double, Text, DateTime, Shared };
    int column;
    Kind kind;
    qint64 integer;
    double real;
    int start;  // Text and DateTime: in the row's text; Shared: the string's index
    int length;
};

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The text between leading and trailing XML white space.
std::pair<const char*, const char*> trimmed(const std::string& s) {
    const char* b = s.data();
    const char* e = b + s.size();
    while (b < e && is_space(*b))
        ++b;
    while (e > b && is_space(e[-1]))
        --e;
    return {b, e};
}

// The 1-based column of a cell reference such as "AB12"; 0 when it starts with no letter.
int column_of(const char* ref) {
    int column = 0;
    for (const char* p = ref; *p; ++p) {
        const char c = static_cast<char>(*p & ~0x20);
        if (c < 'A' || c > 'Z') break;
        column = column * 26 + (c - 'A' + 1);
        if (column > MAX_COLUMNS) return MAX_COLUMNS + 1;
    }
    return column;
}

// The row of a cell reference or range end such as "C100"; 0 when there is none.
qint64 row_of(const char* ref) {
    const char* p = ref;
    while (*p && !(*p >= '0' && *p <= '9'))
        ++p;
    qint64 row = 0;
    const auto r = std::from_chars(p, p + std::strlen(p), row);
    return r.ec == std::errc() ? row : 0;
}

// Streams the rows of one worksheet: parse_some() stops after each row.
class SheetParser : public XmlParser {
public:
    SheetParser(const XlsxSheet& sheet, const XlsxPackage& package, int column)
        : XmlParser(sheet.part), sheet_(sheet), package_(package), column_(column) {}

    qint64 declared_rows() const { return declared_rows_; }
    qint64 row_no() const { return row_no_; }
    const std::vector<CellSlot>& cells() const { return cells_; }
    const QChar* text(int start) const { return text_.constData() + start; }

protected:
    void on_start(const char* name, const char** attributes) override;
    void on_end(const char* name) override;
    void on_text(const char* text, int length) override {
        if (collecting_) value_.append(text, static_cast<size_t>(length));
    }

private:
    void start_row(const char** attributes);
    void start_cell(const char** attributes);
    void end_cell();
    void end_row();
    void add_number(CellSlot& slot);
    void add_text(CellSlot& slot, CellSlot::Kind kind, QString text);
    [[noreturn]] void fail(const QString& what) const;

    const XlsxSheet& sheet_;
    const XlsxPackage& package_;
    const int column_;

    qint64 declared_rows_ = 0;
    bool in_data_ = false;
    bool in_row_ = false;
    bool in_cell_ = false;
    bool in_inline_ = false;
    int phonetic_ = 0;
    bool collecting_ = false;

    qint64 row_no_ = 0;
    std::vector<CellSlot> cells_;
    QString text_;
    int last_column_ = 0;
    int max_column_ = 0;
    bool ordered_ = true;

    int cell_column_ = 0;
    char cell_type_[12] = {};
    int cell_style_ = 0;
    bool has_value_ = false;
    std::string value_;
};

void SheetParser::fail(const QString& what) const {
    throw AppError(QStringLiteral("工作表“%1”已损坏：%2。").arg(sheet_.name, what));
}

void SheetParser::on_start(const char* name, const char** attributes) {
    if (in_cell_) {
        if (std::strcmp(name, "v") == 0) {
            collecting_ = true;
            has_value_ = true;
        } else if (std::strcmp(name, "is") == 0) {
            in_inline_ = true;
        } else if (std::strcmp(name, "rPh") == 0) {
            ++phonetic_;
        } else if (std::strcmp(name, "t") == 0 && in_inline_ && phonetic_ == 0) {
            collecting_ = true;
            has_value_ = true;
        }
    } else if (in_row_) {
        if (std::strcmp(name, "c") == 0) start_cell(attributes);
    } else if (in_data_) {
        if (std::strcmp(name, "row") == 0) start_row(attributes);
    } else if (std::strcmp(name, "sheetData") == 0) {
        in_data_ = true;
    } else if (std::strcmp(name, "dimension") == 0) {
        const char* ref = attribute(attributes, "ref");
        if (ref) {
            const char* colon = std::strchr(ref, ':');
            declared_rows_ = row_of(colon ? colon + 1 : ref);
        }
    }
}

void SheetParser::on_end(const char* name) {
    if (in_cell_) {
        if (std::strcmp(name, "v") == 0 || std::strcmp(name, "t") == 0) {
            collecting_ = false;
        } else if (std::strcmp(name, "rPh") == 0) {
            --phonetic_;
        } else if (std::strcmp(name, "is") == 0) {
            in_inline_ = false;
        } else if (std::strcmp(name, "c") == 0) {
            end_cell();
        }
    } else if (in_row_) {
        if (std::strcmp(name, "row") == 0) end_row();
    } else if (in_data_ && std::strcmp(name, "sheetData") == 0) {
        finish();  // what follows the cells (merged ranges, page setup) is not needed
    }
}

void SheetParser::start_row(const char** attributes) {
    const char* r = attribute(attributes, "r");
    if (r) {
        qint64 n = 0;
        const auto res = std::from_chars(r, r + std::strlen(r), n);
        if (res.ec != std::errc() || *res.ptr != '\0' || n < 1)
            fail(QStringLiteral("行号“%1”无效").arg(QString::fromUtf8(r)));
        row_no_ = n;
    } else {
        ++row_no_;
    }
    in_row_ = true;
    cells_.clear();
    text_.resize(0);
    last_column_ = 0;
    max_column_ = 0;
    ordered_ = true;
}

void SheetParser::start_cell(const char** attributes) {
    const char* r = attribute(attributes, "r");
    const int column = r ? column_of(r) : 0;
    cell_column_ = column > 0 ? column : last_column_ + 1;
    if (cell_column_ > MAX_COLUMNS) {
        // A cell without its own reference is named by the place it takes.
        fail(QStringLiteral("第 %1 行的单元格“%2”超出了最大列 XFD")
                 .arg(row_no_)
                 .arg(r ? QString::fromUtf8(r) : column_letters(cell_column_) + QString::number(row_no_)));
    }
    const char* t = attribute(attributes, "t");
    std::strncpy(cell_type_, t ? t : "n", sizeof cell_type_ - 1);
    const char* s = attribute(attributes, "s");
    cell_style_ = s ? std::atoi(s) : 0;
    in_cell_ = true;
    has_value_ = false;
    value_.clear();
}

void SheetParser::end_cell() {
    in_cell_ = false;
    in_inline_ = false;
    collecting_ = false;
    phonetic_ = 0;
    if (cell_column_ < last_column_) ordered_ = false;
    last_column_ = cell_column_;
    max_column_ = std::max(max_column_, cell_column_);
    if (column_ != 0 && cell_column_ != column_) return;
    if (cells_.size() >= static_cast<size_t>(MAX_COLUMNS))
        fail(QStringLiteral("第 %1 行的单元格过多").arg(row_no_));

    CellSlot slot{cell_column_, CellSlot::Kind::None, 0, 0.0, 0, 0};
    if (has_value_) {
        const char* t = cell_type_;
        if (std::strcmp(t, "s") == 0) {
            const auto [b, e] = trimmed(value_);
            int index = -1;
            const auto res = std::from_chars(b, e, index);
            if (res.ec != std::errc() || res.ptr != e || index < 0 || index >= package_.strings.count()) {
                fail(QStringLiteral("第 %1 行引用了不存在的共享字符串").arg(row_no_));
            }
            slot.kind = CellSlot::Kind::Shared;
            slot.start = index;
        } else if (std::strcmp(t, "inlineStr") == 0 || std::strcmp(t, "str") == 0) {
            QString s = QString::fromUtf8(value_.data(), static_cast<int>(value_.size()));
            decode_xml_escapes(s);
            add_text(slot, CellSlot::Kind::Text, std::move(s));
        } else if (std::strcmp(t, "e") == 0) {
            add_text(slot, CellSlot::Kind::Text,
                     QString::fromUtf8(value_.data(), static_cast<int>(value_.size())));
        } else if (std::strcmp(t, "b") == 0) {
            const auto [b, e] = trimmed(value_);
            const std::string v(b, e);
            if (v == "1" || v == "true") {
                slot.kind = CellSlot::Kind::Bool;
                slot.integer = 1;
            } else if (v == "0" || v == "false") {
                slot.kind = CellSlot::Kind::Bool;
            } else {
                add_text(slot, CellSlot::Kind::Text,
                         QString::fromUtf8(value_.data(), static_cast<int>(value_.size())));
            }
        } else if (std::strcmp(t, "d") == 0) {
            // An ISO 8601 date written as text: shown in the date-time form, date and time apart.
            QString iso = QString::fromUtf8(value_.data(), static_cast<int>(value_.size())).trimmed();
            if (iso.endsWith(QLatin1Char('Z'))) iso.chop(1);
            iso.replace(QLatin1Char('T'), QLatin1Char(' '));
            add_text(slot, CellSlot::Kind::DateTime, iso);
        } else {
            add_number(slot);
        }
    }
    cells_.push_back(slot);
}

void SheetParser::add_text(CellSlot& slot, CellSlot::Kind kind, QString text) {
    slot.kind = kind;
    slot.start = text_.size();
    slot.length = text.size();
    text_.append(text);
}

// A stored number: an integer when written without "." or exponent, else a double; a date or
// time when its cell format shows one. Text that is no number is kept as text.
void SheetParser::add_number(CellSlot& slot) {
    auto [b, e] = trimmed(value_);
    if (b == e) return;
    const bool real = std::find_if(b, e, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) != e;
    const char* digits = *b == '+' ? b + 1 : b;
    double serial = 0.0;
    bool ok = false;
    if (real) {
        const auto res = std::from_chars(digits, e, slot.real);
        ok = res.ec == std::errc() && res.ptr == e && digits != e;
        slot.kind = CellSlot::Kind::Double;
        serial = slot.real;
    } else {
        const auto res = std::from_chars(digits, e, slot.integer);
        ok = res.ec == std::errc() && res.ptr == e && digits != e;
        slot.kind = CellSlot::Kind::Int;
        serial = static_cast<double>(slot.integer);
        if (!ok && res.ec == std::errc::result_out_of_range) {
            // An integer beyond 64 bits keeps its digits as text, which is its text form.
            const char* p = digits;
            const bool negative = *p == '-';
            if (negative) ++p;
            while (p + 1 < e && *p == '0')
                ++p;
            add_text(slot, CellSlot::Kind::Text,
                     (negative ? QStringLiteral("-") : QString()) +
                         QString::fromLatin1(p, static_cast<int>(e - p)));
            return;
        }
    }
    if (!ok) {
        add_text(slot, CellSlot::Kind::Text,
                 QString::fromUtf8(value_.data(), static_cast<int>(value_.size())));
        return;
    }
    if (package_.is_date_style(cell_style_)) {
        QString date = excel_date_text(serial, package_.date1904);
        if (!date.isNull()) add_text(slot, CellSlot::Kind::DateTime, std::move(date));
    }
}

void SheetParser::end_row() {
    in_row_ = false;
    if (!ordered_) {
        std::stable_sort(cells_.begin(), cells_.end(),
                         [](const CellSlot& a, const CellSlot& b) { return a.column < b.column; });
    }
    // With a column chosen, a row that reaches past it holds that cell even when it is missing.
    if (column_ != 0 && cells_.empty() && max_column_ > column_) {
        cells_.push_back({column_, CellSlot::Kind::None, 0, 0.0, 0, 0});
    }
    suspend();
}

class XlsxCellReader : public LazyCellReader {
public:
    XlsxCellReader(QString path, int column, const CancelFlag* cancel)
        : path_(std::move(path)), column_(column), cancel_(cancel) {}
    ~XlsxCellReader() override { close(); }

protected:
    void open() override {
        archive_.emplace(path_);
        package_ = load_xlsx_package(*archive_, cancel_);
        count_ = std::max<int>(static_cast<int>(package_.sheets.size()), 1);
    }

    bool pull(CellRecord& record) override {
        for (;;) {
            if (sheet_) {
                if (next_cell_ < sheet_->cells().size()) {
                    deliver(sheet_->cells()[next_cell_++], record);
                    return true;
                }
                check_cancel(cancel_);
                if (sheet_->parse_some(*entry_)) {
                    next_cell_ = 0;
                    const qint64 declared = sheet_->declared_rows();
                    const double within =
                        declared > 1 ? std::min(static_cast<double>(sheet_->row_no()) / declared, 0.99) : 0.0;
                    fraction_ = (index_ + within) / count_;
                    continue;
                }
                // The sheet's rows are delivered; its end is not, until the whole part is known to
                // be what its checksum says.
                entry_->read_to_end();
                sheet_.reset();
                entry_.reset();
                record.value.set_none();
                record.sheet = package_.sheets[index_].name;
                record.row_no = 0;
                record.col_no = 0;
                record.fraction = static_cast<double>(index_ + 1) / count_;
                ++index_;
                return true;
            }
            if (index_ >= package_.sheets.size()) return false;
            check_cancel(cancel_);
            const XlsxSheet& sheet = package_.sheets[index_];
            entry_ = archive_->open(sheet.part, XLSX_SHEET_BYTES);
            sheet_.emplace(sheet, package_, column_);
            next_cell_ = 0;
        }
    }

    void release() noexcept override {
        sheet_.reset();
        entry_.reset();
        archive_.reset();
        package_ = XlsxPackage();
    }

private:
    void deliver(const CellSlot& cell, CellRecord& record) {
        switch (cell.kind) {
            case CellSlot::Kind::None:
                record.value.set_none();
                break;
            case CellSlot::Kind::Bool:
                record.value = Value::boolean(cell.integer != 0);
                break;
            case CellSlot::Kind::Int:
                record.value = Value::integer(cell.integer);
                break;
            case CellSlot::Kind::Double:
                record.value = Value::real(cell.real);
                break;
            case CellSlot::Kind::Text:
                deliver_text(record, scratch_, sheet_->text(cell.start), cell.length);
                break;
            case CellSlot::Kind::DateTime:
                record.value = Value::date_time(QString(sheet_->text(cell.start), cell.length));
                break;
            case CellSlot::Kind::Shared:
                deliver_text(record, scratch_, package_.strings.data(cell.start),
                             package_.strings.size(cell.start));
                break;
        }
        record.sheet = package_.sheets[index_].name;
        record.row_no = sheet_->row_no();
        record.col_no = cell.column;
        record.fraction = fraction_;
    }

    QString path_;
    int column_;
    const CancelFlag* cancel_;
    std::optional<ZipArchive> archive_;
    XlsxPackage package_;
    int count_ = 1;
    size_t index_ = 0;
    std::unique_ptr<ZipEntry> entry_;
    std::optional<SheetParser> sheet_;
    size_t next_cell_ = 0;
    double fraction_ = 0.0;
    QString scratch_;
};

}  // namespace

std::unique_ptr<CellReader> open_xlsx_cells(const QString& path, int column, const CancelFlag* cancel) {
    return std::make_unique<XlsxCellReader>(path, column, cancel);
}
