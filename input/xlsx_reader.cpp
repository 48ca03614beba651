#include "input/xlsx_reader.h"

#include "base/platform.h"
#include "input/cell_reference.h"
#include "input/excel_dates.h"
#include "input/reader_support.h"
#include "input/xlsx_package.h"
#include "input/xml_parser.h"
#include "input/xml_tokenizer.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

// The sheets are read on a thread of the reader's own: it inflates each worksheet, tokenises it and
// builds its rows into batches, which the caller's thread takes one after the other and delivers
// cell by cell. So inflating and tokenising take one core and what the caller does with the cells
// (recognition, lookup, writing) the other. A few batches are in flight at most, so memory does
// not grow with the sheet.

namespace {

constexpr int BATCHES = 4;

// One cell of a batch. Text lives in the batch's text buffer, shared strings in their table, so
// that a cell costs no allocation of its own.
struct CellSlot {
    enum class Kind : quint8 { None, Bool, Int, Double, Text, DateTime, Shared };
    int column;
    Kind kind;
    qint64 integer;
    double real;
    int start;  // Text and DateTime: in the batch's text; Shared: the string's index
    // Stays 0 for Shared, whose size comes from the package's string table.
    int length;
};

struct RowSpan {
    qint64 row_no;
    qint64 declared;  // the sheet's declared last row when the row was read
    quint32 first;    // of its cells in the batch
    quint32 count;
};

// Rows of one sheet, handed from the reading thread to the caller's.
struct RowBatch {
    size_t sheet = 0;
    std::vector<RowSpan> rows;
    std::vector<CellSlot> cells;
    QString text;
    bool sheet_end = false;    // after these rows the sheet is read whole, its checksum found right
    std::exception_ptr error;  // after these rows reading failed with this

    void clear(size_t sheet_index) {
        sheet = sheet_index;
        rows.clear();
        cells.clear();
        text.resize(0);
        sheet_end = false;
        error = nullptr;
    }
    bool full() const { return rows.size() >= 4096 || cells.size() >= 16384 || text.size() >= (1 << 18); }
};

// The kind of a cell by its "t" attribute.
enum class CellType : quint8 { Number, Shared, Inline, Formula, Error, Boolean, IsoDate };

CellType cell_type(std::string_view t) {
    if (t.empty() || t == "n") return CellType::Number;
    if (t == "s") return CellType::Shared;
    if (t == "inlineStr") return CellType::Inline;
    if (t == "str") return CellType::Formula;
    if (t == "e") return CellType::Error;
    if (t == "b") return CellType::Boolean;
    if (t == "d") return CellType::IsoDate;
    return CellType::Number;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The text between leading and trailing XML white space.
std::pair<const char*, const char*> trimmed(const std::string& s) {
    // The returned pointers lead into `s`, which must stay unchanged while they are used. Text of
    // white space alone gives two equal pointers.
    const char* b = s.data();
    const char* e = b + s.size();
    while (b < e && is_space(*b))
        ++b;
    while (e > b && is_space(e[-1]))
        --e;
    return {b, e};
}

// Reads the shared strings on a thread of their own (from a second reader of the archive: one
// archive is read by one thread at a time), while the reading thread reads the sheets: what they
// take is then mostly read already. Spreadsheet programs write the table in the order of first
// use, so the first rows wait for the first segment only.
class StringsThread {
public:
    struct Stopped {};

    StringsThread(const QString& path, const ZipArchive& archive, const QString& part,
                  const CancelFlag* cancel) {
        if (part.isEmpty()) {
            done_ = true;
            return;
        }
        archive_.emplace(path, archive);
        reader_ = std::make_unique<SharedStringsReader>(*archive_, part, [this, cancel] {
            check_cancel(cancel);
            publish(false);
        });
        thread_ = std::thread([this] { run(); });
    }
    ~StringsThread() {
        stop();
        if (thread_.joinable()) thread_.join();
    }

    // Wakes a wait and ends the thread at its next segment.
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
    }

    // The reading thread's: waits until text `index` is in a sealed segment or the table has
    // ended; whether the table has it. Throws the table's fault, Stopped once stopped.
    bool reach(qint64 index) {
        if (index < known_) return true;
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] {
            return stopping_ || error_ || done_ ||
                   static_cast<qint64>(sealed_.size()) * SharedStrings::SEGMENT > index;
        });
        if (stopping_) throw Stopped{};
        if (error_) std::rethrow_exception(error_);
        known_ = done_ ? count_ : static_cast<qint64>(sealed_.size()) * SharedStrings::SEGMENT;
        return index < known_;
    }
    // The reading thread's: waits until the table is read to its end. Throws its fault.
    void read_all() { reach(std::numeric_limits<qint64>::max()); }
    // The segments sealed so far, from the `from`-th on.
    void sealed(size_t from, std::vector<const SharedStrings::Segment*>& into) {
        std::lock_guard<std::mutex> lock(mutex_);
        into.insert(into.end(), sealed_.begin() + static_cast<std::ptrdiff_t>(from), sealed_.end());
    }

private:
    void run() noexcept {
        platform::name_this_thread("xlsx-strings");
        try {
            reader_->read_all();
            publish(true);
        } catch (const Stopped&) {
        } catch (...) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                error_ = std::current_exception();
            }
            changed_.notify_all();
        }
    }
    // After each segment: what is sealed now.
    void publish(bool done) {
        const SharedStrings& strings = reader_->strings();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) throw Stopped{};
            for (size_t k = sealed_.size(); k < strings.sealed(); ++k)
                sealed_.push_back(&strings.segment(k));
            count_ = strings.count();
            done_ = done;
        }
        changed_.notify_all();
    }

    std::optional<ZipArchive> archive_;
    std::unique_ptr<SharedStringsReader> reader_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<const SharedStrings::Segment*> sealed_;
    qint64 count_ = 0;
    bool done_ = false;
    bool stopping_ = false;
    std::exception_ptr error_;
    qint64 known_ = 0;  // the reading thread's: texts it knows to be there
};

// Builds a sheet's rows into batches, whichever parser reads the XML: the cell rules (values by
// type, dates by style, the column option, rows in sheet order) live here once.
class SheetRows {
public:
    SheetRows(const XlsxSheet& sheet, const XlsxPackage& package, StringsThread& strings, int column,
              DateCells dates)
        : sheet_(sheet),
          package_(package),
          strings_(strings),
          column_(column),
          skip_dates_(dates == DateCells::Skip) {}

    void set_batch(RowBatch* batch) { batch_ = batch; }
    RowBatch& batch() { return *batch_; }

    void declare(std::string_view ref) {
        const size_t colon = ref.find(':');
        declared_rows_ = row_of(colon == std::string_view::npos ? ref : ref.substr(colon + 1));
    }

    // `r` is null when the row has no number of its own.
    void start_row(const std::string_view* r) {
        if (r) {
            qint64 n = 0;
            const auto res = std::from_chars(r->data(), r->data() + r->size(), n);
            if (res.ec != std::errc() || res.ptr != r->data() + r->size() || n < 1)
                fail(QStringLiteral("行号“%1”无效")
                         .arg(QString::fromUtf8(r->data(), static_cast<int>(r->size()))));
            row_no_ = n;
        } else {
            ++row_no_;
        }
        first_ = static_cast<quint32>(batch_->cells.size());
        last_column_ = 0;
        max_column_ = 0;
        ordered_ = true;
    }

    // Whether the cell's value is wanted: false for the cells of other columns than the chosen one,
    // whose value is then neither collected nor built.
    bool start_cell(const std::string_view* r, std::string_view t, const std::string_view* s) {
        const int column = r ? column_of(*r) : 0;
        cell_column_ = column > 0 ? column : last_column_ + 1;
        if (cell_column_ > MAX_COLUMNS) {
            // A cell without its own reference is named by the place it takes.
            fail(QStringLiteral("第 %1 行的单元格“%2”超出了最大列 XFD")
                     .arg(row_no_)
                     .arg(r ? QString::fromUtf8(r->data(), static_cast<int>(r->size()))
                            : QString::fromLatin1(column_letters(cell_column_).c_str()) +
                                  QString::number(row_no_)));
        }
        type_ = cell_type(t);
        style_ = 0;
        if (s) std::from_chars(s->data(), s->data() + s->size(), style_);
        return column_ == 0 || cell_column_ == column_;
    }

    void end_cell(bool has_value, const std::string& value);
    void end_row();

private:
    bool add_number(CellSlot& slot, const std::string& value);
    void add_text(CellSlot& slot, CellSlot::Kind kind, const QString& text);
    void add_latin1(CellSlot& slot, CellSlot::Kind kind, const char* text, int length);
    [[noreturn]] void fail(const QString& what) const {
        throw AppError(QStringLiteral("工作表“%1”已损坏：%2。").arg(sheet_.name, what));
    }

    const XlsxSheet& sheet_;
    const XlsxPackage& package_;
    StringsThread& strings_;
    const int column_;
    const bool skip_dates_;
    RowBatch* batch_ = nullptr;

    qint64 declared_rows_ = 0;
    qint64 row_no_ = 0;
    quint32 first_ = 0;
    int last_column_ = 0;
    // Highest column in the row, counting cells that the column filter drops; end_row() needs it
    // to tell a gap from a short row.
    int max_column_ = 0;
    bool ordered_ = true;

    int cell_column_ = 0;
    CellType type_ = CellType::Number;
    int style_ = 0;
};

void SheetRows::end_cell(bool has_value, const std::string& value) {
    if (cell_column_ < last_column_) ordered_ = false;
    last_column_ = cell_column_;
    max_column_ = std::max(max_column_, cell_column_);
    if (column_ != 0 && cell_column_ != column_) return;
    if (batch_->cells.size() - first_ >= static_cast<size_t>(MAX_COLUMNS))
        fail(QStringLiteral("第 %1 行的单元格过多").arg(row_no_));

    CellSlot slot{cell_column_, CellSlot::Kind::None, 0, 0.0, 0, 0};
    if (has_value) {
        switch (type_) {
            case CellType::Shared: {
                const auto [b, e] = trimmed(value);
                int index = -1;
                const auto res = std::from_chars(b, e, index);
                if (res.ec != std::errc() || res.ptr != e || index < 0 || !strings_.reach(index)) {
                    fail(QStringLiteral("第 %1 行引用了不存在的共享字符串").arg(row_no_));
                }
                slot.kind = CellSlot::Kind::Shared;
                slot.start = index;
                break;
            }
            case CellType::Inline:
            case CellType::Formula: {
                QString s = QString::fromUtf8(value.data(), static_cast<int>(value.size()));
                decode_xml_escapes(s);
                add_text(slot, CellSlot::Kind::Text, s);
                break;
            }
            case CellType::Error:
                add_text(slot, CellSlot::Kind::Text,
                         QString::fromUtf8(value.data(), static_cast<int>(value.size())));
                break;
            case CellType::Boolean: {
                const auto [b, e] = trimmed(value);
                const std::string_view v(b, static_cast<size_t>(e - b));
                if (v == "1" || v == "true") {
                    slot.kind = CellSlot::Kind::Bool;
                    slot.integer = 1;
                } else if (v == "0" || v == "false") {
                    slot.kind = CellSlot::Kind::Bool;
                } else {
                    add_text(slot, CellSlot::Kind::Text,
                             QString::fromUtf8(value.data(), static_cast<int>(value.size())));
                }
                break;
            }
            case CellType::IsoDate: {
                // An ISO 8601 date written as text: shown in the date-time form, date and time apart.
                QString iso = QString::fromUtf8(value.data(), static_cast<int>(value.size())).trimmed();
                if (iso.endsWith(QLatin1Char('Z'))) iso.chop(1);
                iso.replace(QLatin1Char('T'), QLatin1Char(' '));
                add_text(slot, CellSlot::Kind::DateTime, iso);
                break;
            }
            case CellType::Number:
                if (!add_number(slot, value)) return;
                break;
        }
    }
    batch_->cells.push_back(slot);
}

void SheetRows::add_text(CellSlot& slot, CellSlot::Kind kind, const QString& text) {
    slot.kind = kind;
    slot.start = batch_->text.size();
    slot.length = text.size();
    batch_->text.append(text);
}

void SheetRows::add_latin1(CellSlot& slot, CellSlot::Kind kind, const char* text, int length) {
    slot.kind = kind;
    slot.start = batch_->text.size();
    slot.length = length;
    batch_->text.resize(slot.start + length);
    QChar* out = batch_->text.data() + slot.start;
    for (int i = 0; i < length; ++i)
        out[i] = QLatin1Char(text[i]);
}

// A stored number: an integer when written without "." or exponent, else a double; a date or
// time when its cell format shows one. Text that is no number is kept as text. False for a date
// or time when they are skipped: the cell is then left out.
bool SheetRows::add_number(CellSlot& slot, const std::string& value) {
    auto [b, e] = trimmed(value);
    if (b == e) return true;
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
            return true;
        }
    }
    if (!ok) {
        add_text(slot, CellSlot::Kind::Text, QString::fromUtf8(value.data(), static_cast<int>(value.size())));
        return true;
    }
    if (package_.is_date_style(style_)) {
        // A number past the years a date can show stays a number.
        if (skip_dates_) return !is_excel_date(serial, package_.date1904);
        char date[EXCEL_DATE_MAX];
        const int n = write_excel_date(serial, package_.date1904, date);
        if (n > 0) add_latin1(slot, CellSlot::Kind::DateTime, date, n);
    }
    return true;
}

void SheetRows::end_row() {
    auto begin = batch_->cells.begin() + first_;
    if (!ordered_) {
        std::stable_sort(begin, batch_->cells.end(),
                         [](const CellSlot& a, const CellSlot& b) { return a.column < b.column; });
    }
    // With a column chosen, a row that reaches past it holds that cell even when it is missing.
    if (column_ != 0 && begin == batch_->cells.end() && max_column_ > column_) {
        batch_->cells.push_back({column_, CellSlot::Kind::None, 0, 0.0, 0, 0});
    }
    batch_->rows.push_back(
        {row_no_, declared_rows_, first_, static_cast<quint32>(batch_->cells.size() - first_)});
}

// The full parser's view of a sheet, for what the tokenizer leaves to it (another encoding than
// UTF-8, a DOCTYPE to refuse): parse_some() stops once the batch is full.
class SheetParser : public XmlParser {
public:
    SheetParser(const XlsxSheet& sheet, SheetRows& rows) : XmlParser(sheet.part), rows_(rows) {}

protected:
    void on_start(const char* name, const char** attributes) override;
    void on_end(const char* name) override;
    void on_text(const char* text, int length) override {
        if (collecting_) value_.append(text, static_cast<size_t>(length));
    }

private:
    SheetRows& rows_;
    bool in_data_ = false;
    bool in_row_ = false;
    bool in_cell_ = false;
    bool wanted_ = false;
    bool in_inline_ = false;
    int phonetic_ = 0;
    bool collecting_ = false;
    bool has_value_ = false;
    std::string value_;
};

std::optional<std::string_view> attribute_view(const char** attributes, const char* name) {
    const char* v = XmlParser::attribute(attributes, name);
    if (!v) return std::nullopt;
    return std::string_view(v);
}

void SheetParser::on_start(const char* name, const char** attributes) {
    if (in_cell_) {
        if (std::strcmp(name, "v") == 0) {
            collecting_ = wanted_;
            has_value_ = true;
        } else if (std::strcmp(name, "is") == 0) {
            in_inline_ = true;
        } else if (std::strcmp(name, "rPh") == 0) {
            ++phonetic_;
        } else if (std::strcmp(name, "t") == 0 && in_inline_ && phonetic_ == 0) {
            collecting_ = wanted_;
            has_value_ = true;
        }
    } else if (in_row_) {
        if (std::strcmp(name, "c") == 0) {
            const auto r = attribute_view(attributes, "r");
            const auto s = attribute_view(attributes, "s");
            const auto t = attribute_view(attributes, "t");
            wanted_ = rows_.start_cell(r ? &*r : nullptr, t ? *t : std::string_view(), s ? &*s : nullptr);
            in_cell_ = true;
            has_value_ = false;
            value_.clear();
        }
    } else if (in_data_) {
        if (std::strcmp(name, "row") == 0) {
            const auto r = attribute_view(attributes, "r");
            rows_.start_row(r ? &*r : nullptr);
            in_row_ = true;
        }
    } else if (std::strcmp(name, "sheetData") == 0) {
        in_data_ = true;
    } else if (std::strcmp(name, "dimension") == 0) {
        if (const auto ref = attribute_view(attributes, "ref")) rows_.declare(*ref);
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
            in_cell_ = false;
            in_inline_ = false;
            collecting_ = false;
            phonetic_ = 0;
            rows_.end_cell(has_value_, value_);
        }
    } else if (in_row_) {
        if (std::strcmp(name, "row") == 0) {
            in_row_ = false;
            rows_.end_row();
            if (rows_.batch().full()) suspend();
        }
    } else if (in_data_ && std::strcmp(name, "sheetData") == 0) {
        finish();  // what follows the cells (merged ranges, page setup) is not needed
    }
}

// The value of attribute `name` of the tokenizer's start tag, decoded into `held` when it holds a
// reference; null when there is none.
const std::string_view* token_attribute(const XmlTokenizer& tokens, std::string_view name,
                                        std::string_view& raw, std::string& held) {
    return tokens.attribute_value(name, raw, held) ? &raw : nullptr;
}

class XlsxCellReader : public LazyCellReader {
public:
    XlsxCellReader(QString path, int column, DateCells dates, const CancelFlag* cancel)
        : path_(std::move(path)), column_(column), dates_(dates), cancel_(cancel) {}
    ~XlsxCellReader() override { close(); }

protected:
    void open() override {
        archive_.emplace(path_);
        package_ = load_xlsx_package(*archive_, cancel_);
        strings_ = std::make_unique<StringsThread>(path_, *archive_, package_.strings_part, cancel_);
        count_ = std::max<int>(static_cast<int>(package_.sheets.size()), 1);
        for (int i = 0; i < BATCHES; ++i) {
            batches_.push_back(std::make_unique<RowBatch>());
            free_.push_back(batches_.back().get());
        }
        thread_ = std::thread([this] { produce(); });
    }

    bool pull(CellRecord& record) override;

    void release() noexcept override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        if (strings_) strings_->stop();
        if (thread_.joinable()) thread_.join();
        batch_ = nullptr;
        ready_.clear();
        free_.clear();
        batches_.clear();
        published_.clear();
        segments_.clear();
        sealed_.clear();
        strings_.reset();
        archive_.reset();
        package_ = XlsxPackage();
    }

private:
    struct Stopped {};

    // The reading thread.
    void produce() noexcept;
    void read_sheet(size_t index, RowBatch*& batch);
    void scan(XmlTokenizer& tokens, SheetRows& rows, RowBatch*& batch);
    RowBatch* hand_over(RowBatch* batch);
    void push_ready(RowBatch* batch);
    RowBatch* take_free();

    // The caller's thread.
    bool next_batch();
    void deliver(const CellSlot& cell, CellRecord& record);

    QString path_;
    int column_;
    DateCells dates_;
    const CancelFlag* cancel_;
    std::optional<ZipArchive> archive_;
    XlsxPackage package_;
    std::unique_ptr<StringsThread> strings_;
    std::vector<const SharedStrings::Segment*> sealed_;  // the reading thread's copy of its segments
    int count_ = 1;

    std::vector<std::unique_ptr<RowBatch>> batches_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<RowBatch*> ready_;  // read, waiting for the caller
    std::vector<RowBatch*> free_;
    // The sealed segments of the shared strings, as far as the batches handed over use them.
    std::vector<const SharedStrings::Segment*> published_;
    bool produced_all_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;

    RowBatch* batch_ = nullptr;               // being delivered
    size_t sheet_ = static_cast<size_t>(-1);  // of the batch last taken
    size_t row_ = 0;                          // the next row of batch_
    size_t cell_ = 0, cell_end_ = 0;
    qint64 row_no_ = 0;
    double fraction_ = 0.0;
    QString scratch_;
    std::vector<const SharedStrings::Segment*> segments_;  // published_, as the caller's thread knows it
};

RowBatch* XlsxCellReader::take_free() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return stop_ || !free_.empty(); });
    if (stop_) throw Stopped{};
    RowBatch* batch = free_.back();
    free_.pop_back();
    return batch;
}

// Hands `batch` to the caller's thread and returns an empty one for the rows that follow.
RowBatch* XlsxCellReader::hand_over(RowBatch* batch) {
    check_cancel(cancel_);
    const size_t sheet = batch->sheet;
    push_ready(batch);
    changed_.notify_all();
    RowBatch* next = take_free();
    next->clear(sheet);
    return next;
}

// Puts `batch` in the caller's queue with the shared strings its cells name (every one of them is in
// a sealed segment: SheetRows reached it).
void XlsxCellReader::push_ready(RowBatch* batch) {
    strings_->sealed(sealed_.size(), sealed_);
    std::lock_guard<std::mutex> lock(mutex_);
    published_.insert(published_.end(), sealed_.begin() + static_cast<std::ptrdiff_t>(published_.size()),
                      sealed_.end());
    ready_.push_back(batch);
}

void XlsxCellReader::produce() noexcept {
    platform::name_this_thread("xlsx-reader");
    RowBatch* batch = nullptr;
    try {
        batch = take_free();
        for (size_t i = 0; i < package_.sheets.size(); ++i) {
            batch->clear(i);
            read_sheet(i, batch);
            // No sheet is complete before the shared strings are known sound to their end.
            strings_->read_all();
            batch->sheet_end = true;
            batch = hand_over(batch);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(batch);
        produced_all_ = true;
    } catch (const Stopped&) {
        return;
    } catch (const StringsThread::Stopped&) {
        return;
    } catch (...) {
        if (!batch) return;
        batch->error = std::current_exception();
        push_ready(batch);
        std::lock_guard<std::mutex> lock(mutex_);
        produced_all_ = true;
    }
    changed_.notify_all();
}

void XlsxCellReader::read_sheet(size_t index, RowBatch*& batch) {
    check_cancel(cancel_);
    const XlsxSheet& sheet = package_.sheets[index];
    SheetRows rows(sheet, package_, *strings_, column_, dates_);
    rows.set_batch(batch);
    auto entry = archive_->open(sheet.part, XLSX_SHEET_BYTES);
    bool tokenised = false;
    bool malformed = false;
    {
        XmlTokenizer tokens(*entry, sheet.part, XML_TOKEN_BYTES);
        if (tokens.readable()) {
            tokenised = true;
            try {
                scan(tokens, rows, batch);
            } catch (const XmlTokenizer::Malformed&) {
                malformed = true;
            }
        }
    }
    if (malformed) {
        entry.reset();
        throw_xml_verdict(*archive_, sheet.part, XLSX_SHEET_BYTES, cancel_);
    }
    if (!tokenised) {
        entry = archive_->open(sheet.part, XLSX_SHEET_BYTES);
        SheetParser parser(sheet, rows);
        while (parser.parse_some(*entry)) {
            batch = hand_over(batch);
            rows.set_batch(batch);
        }
    }
    // The rows are handed out; the sheet's end is not, until the whole part is known to be what its
    // checksum says.
    entry->read_to_end();
}

void XlsxCellReader::scan(XmlTokenizer& tokens, SheetRows& rows, RowBatch*& batch) {
    bool in_data = false, in_row = false, in_cell = false, wanted = false, in_inline = false;
    bool collecting = false, has_value = false;
    int phonetic = 0;
    std::string value, held_r, held_s, held_t;
    std::string_view r, s, t;
    for (;;) {
        if (stop_.load(std::memory_order_relaxed)) throw Stopped{};
        switch (tokens.next()) {
            case XmlTokenizer::Kind::Start: {
                const std::string_view name = tokens.name();
                if (in_cell) {
                    if (is_name(name, "v")) {
                        collecting = wanted;
                        has_value = true;
                    } else if (is_name(name, "is")) {
                        in_inline = true;
                    } else if (is_name(name, "rPh")) {
                        ++phonetic;
                    } else if (is_name(name, "t") && in_inline && phonetic == 0) {
                        collecting = wanted;
                        has_value = true;
                    }
                } else if (in_row) {
                    if (is_name(name, "c")) {
                        const std::string_view* ref = token_attribute(tokens, "r", r, held_r);
                        const std::string_view* style = token_attribute(tokens, "s", s, held_s);
                        const std::string_view* type = token_attribute(tokens, "t", t, held_t);
                        wanted = rows.start_cell(ref, type ? *type : std::string_view(), style);
                        in_cell = true;
                        has_value = false;
                        value.clear();
                    }
                } else if (in_data) {
                    if (is_name(name, "row")) {
                        rows.start_row(token_attribute(tokens, "r", r, held_r));
                        in_row = true;
                    }
                } else if (is_name(name, "sheetData")) {
                    in_data = true;
                } else if (is_name(name, "dimension")) {
                    if (const std::string_view* ref = token_attribute(tokens, "ref", r, held_r))
                        rows.declare(*ref);
                }
                break;
            }
            case XmlTokenizer::Kind::End: {
                const std::string_view name = tokens.name();
                if (in_cell) {
                    if (is_name(name, "v") || is_name(name, "t")) {
                        collecting = false;
                    } else if (is_name(name, "rPh")) {
                        --phonetic;
                    } else if (is_name(name, "is")) {
                        in_inline = false;
                    } else if (is_name(name, "c")) {
                        in_cell = false;
                        in_inline = false;
                        collecting = false;
                        phonetic = 0;
                        rows.end_cell(has_value, value);
                    }
                } else if (in_row) {
                    if (is_name(name, "row")) {
                        in_row = false;
                        rows.end_row();
                        if (batch->full()) {
                            batch = hand_over(batch);
                            rows.set_batch(batch);
                        }
                    }
                } else if (in_data && is_name(name, "sheetData")) {
                    return;  // what follows the cells (merged ranges, page setup) is not needed
                }
                break;
            }
            case XmlTokenizer::Kind::Text:
                if (collecting) tokens.append_text(value);
                break;
            case XmlTokenizer::Kind::Eof:
                return;
        }
    }
}

bool XlsxCellReader::next_batch() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (batch_) {
        free_.push_back(batch_);
        batch_ = nullptr;
        changed_.notify_all();
    }
    changed_.wait(lock, [this] { return !ready_.empty() || produced_all_; });
    if (ready_.empty()) return false;
    segments_.insert(segments_.end(), published_.begin() + static_cast<std::ptrdiff_t>(segments_.size()),
                     published_.end());
    batch_ = ready_.front();
    ready_.pop_front();
    row_ = 0;
    cell_ = cell_end_ = 0;
    return true;
}

bool XlsxCellReader::pull(CellRecord& record) {
    for (;;) {
        if (batch_) {
            if (cell_ < cell_end_) {
                deliver(batch_->cells[cell_++], record);
                return true;
            }
            if (row_ < batch_->rows.size()) {
                check_cancel(cancel_);
                const RowSpan& row = batch_->rows[row_++];
                row_no_ = row.row_no;
                cell_ = row.first;
                cell_end_ = row.first + row.count;
                const double within =
                    row.declared > 1 ? std::min(static_cast<double>(row.row_no) / row.declared, 0.99) : 0.0;
                fraction_ = (static_cast<double>(batch_->sheet) + within) / count_;
                continue;
            }
            if (batch_->error) std::rethrow_exception(batch_->error);
            if (batch_->sheet_end) {
                batch_->sheet_end = false;
                record.value.set_none();
                record.sheet = package_.sheets[batch_->sheet].name;
                record.row_no = 0;
                record.col_no = 0;
                record.fraction = static_cast<double>(batch_->sheet + 1) / count_;
                return true;
            }
        }
        if (!next_batch()) return false;
        if (batch_->sheet != sheet_) {
            check_cancel(cancel_);  // before each sheet, as before each row
            sheet_ = batch_->sheet;
        }
    }
}

void XlsxCellReader::deliver(const CellSlot& cell, CellRecord& record) {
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
            deliver_text(record, scratch_, batch_->text.constData() + cell.start, cell.length);
            break;
        case CellSlot::Kind::DateTime:
            deliver_text(record, scratch_, batch_->text.constData() + cell.start, cell.length);
            record.value.set_date_time(scratch_);
            break;
        case CellSlot::Kind::Shared: {
            const SharedStrings::Segment& segment =
                *segments_[static_cast<size_t>(cell.start) >> SharedStrings::SEGMENT_BITS];
            const int j = cell.start & (SharedStrings::SEGMENT - 1);
            deliver_text(record, scratch_, segment.data(j), segment.size(j));
        } break;
    }
    const QString& sheet = package_.sheets[batch_->sheet].name;
    if (!record.sheet.isSharedWith(sheet)) record.sheet = sheet;
    record.row_no = row_no_;
    record.col_no = cell.column;
    record.fraction = fraction_;
}

}  // namespace

std::unique_ptr<CellReader> open_xlsx_cells(const QString& path, int column, const CancelFlag* cancel,
                                            DateCells dates) {
    return std::make_unique<XlsxCellReader>(path, column, dates, cancel);
}
