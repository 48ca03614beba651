// AnnotatedWorkbook: the user's workbook copied part by part, its annotated worksheets streamed
// through a scanner of tags that copies every byte it is not told to change.
#include "writers/annotated_workbook.h"

#include "base/utf8_text.h"
#include "input/cell_reader.h"
#include "input/zip_archive.h"
#include "writers/xlsx_book.h"
#include "writers/zip_stream.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr qint64 READ_BYTES = 1 << 20;

// A small part read whole (the list of parts, a relationships part), held to the cap on such parts:
// it stands in memory whole.
std::string read_whole(ZipArchive& archive, const QString& name) {
    const std::unique_ptr<ZipEntry> entry = archive.open(name, XLSX_PART_BYTES);
    std::string out;
    for (;;) {
        const std::size_t old = out.size();
        out.resize(old + std::size_t(READ_BYTES));
        const qint64 n = entry->read(out.data() + old, READ_BYTES);
        out.resize(old + std::size_t(n));
        if (n == 0) return out;
    }
}

// A tag (with its attributes) longer than this is refused: no worksheet needs one, and it bounds
// memory.
constexpr std::size_t MAX_TAG_BYTES = 16 << 20;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The value of attribute `name` (its full name) in a start tag, as written (entities left alone);
// `found` tells an empty value from a missing one.
std::string_view attribute(std::string_view tag, std::string_view name, bool* found = nullptr) {
    std::size_t i = 1;
    while (i < tag.size() && !is_space(tag[i]) && tag[i] != '/' && tag[i] != '>')
        ++i;
    while (i < tag.size()) {
        while (i < tag.size() && is_space(tag[i]))
            ++i;
        const std::size_t name_start = i;
        while (i < tag.size() && tag[i] != '=' && !is_space(tag[i]) && tag[i] != '>' && tag[i] != '/')
            ++i;
        const std::string_view attr = tag.substr(name_start, i - name_start);
        while (i < tag.size() && is_space(tag[i]))
            ++i;
        if (i >= tag.size() || tag[i] != '=') break;
        ++i;
        while (i < tag.size() && is_space(tag[i]))
            ++i;
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) break;
        const char quote = tag[i++];
        const std::size_t value_start = i;
        while (i < tag.size() && tag[i] != quote)
            ++i;
        if (attr == name) {
            if (found) *found = true;
            return tag.substr(value_start, i - value_start);
        }
        ++i;
    }
    if (found) *found = false;
    return {};
}

// Cleaned cell text (xlsx_cell_text's UTF-8 form) as the content of an inline string's text element,
// from the end of its start tag on.
void append_inline_text(std::string& out, std::string_view cell) {
    const bool keep = !cell.empty() && (is_space(cell.front()) || is_space(cell.back()));
    out += keep ? " xml:space=\"preserve\">" : ">";
    append_escaped_xml(out, cell);
}

// Walks the tags of one member, read in pieces, and (when given an output) copies every byte to it
// that the caller does not drop; the caller may write bytes of its own before the current tag.
class TagScanner {
public:
    enum class Kind { Start, End, Empty, Other };

    TagScanner(ZipEntry& entry, ZipStream* out, const CancelFlag* cancel)
        : entry_(entry), out_(out), cancel_(cancel) {}

    // The next tag, or false at the end of the member (everything copied then).
    bool next() {
        if (held_) {
            held_ = false;
            return true;
        }
        emit_upto(tag_end_);
        std::size_t from = tag_end_;
        for (;;) {
            const void* lt = std::memchr(buf_.data() + from, '<', buf_.size() - from);
            if (lt == nullptr) {
                if (!fill(buf_.size())) {
                    tag_start_ = tag_end_ = buf_.size();
                    return false;
                }
                from = 0;
                continue;
            }
            const std::size_t start = std::size_t(static_cast<const char*>(lt) - buf_.data());
            const std::size_t end = tag_end(start);
            if (end == 0) {
                // The tag goes on in the next piece: keep it at the buffer's start and read on.
                compact_before(start);
                if (!read_more())
                    throw AppError(QStringLiteral("工作表的 XML 在标记中间结束，文件可能已损坏。"));
                from = 0;
                continue;
            }
            tag_start_ = start;
            tag_end_ = end;
            classify();
            if (cancel_ && ++tags_ % 4096 == 0) check_cancel(cancel_);
            return true;
        }
    }

    Kind kind() const { return kind_; }
    // The depth of the element the tag opens or closes; the root element's is 0.
    int depth() const { return depth_of_tag_; }
    std::string_view local() const { return local_; }
    // The name's prefix with its colon ("x:"), or empty.
    std::string_view prefix() const { return prefix_; }
    std::string_view tag() const { return std::string_view(buf_).substr(tag_start_, tag_end_ - tag_start_); }

    // The next call of next() returns the current tag again.
    void hold() { held_ = true; }
    // Copies what comes before the current tag and leaves the tag out.
    void drop_tag() {
        emit_upto(tag_start_);
        emitted_ = tag_end_;
    }
    // Leaves out the current tag and what precedes it since the last one.
    void discard() { emitted_ = tag_end_; }
    // Writes `bytes` before the current tag (after what precedes it).
    void write(std::string_view bytes) {
        emit_upto(tag_start_);
        if (out_) {
            out_->piece().append(bytes);
            out_->piece_done();
        }
    }

private:
    // Where the tag starting at `start` ends (one past its ">"), or 0 when the buffer ends first.
    std::size_t tag_end(std::size_t start) const {
        const char* b = buf_.data();
        const std::size_t n = buf_.size();
        auto find = [&](const char* what, std::size_t from) -> std::size_t {
            const std::string_view rest(b + from, n - from);
            const std::size_t at = rest.find(what);
            return at == std::string_view::npos ? 0 : from + at + std::strlen(what);
        };
        if (start + 1 >= n) return 0;
        const char c = b[start + 1];
        if (c == '?') return find("?>", start + 2);
        if (c == '!') {
            if (n - start < 9) return 0;
            if (std::memcmp(b + start, "<!--", 4) == 0) return find("-->", start + 4);
            if (std::memcmp(b + start, "<![CDATA[", 9) == 0) return find("]]>", start + 9);
            throw AppError(QStringLiteral("工作表的 XML 含有文档类型声明，已拒绝处理。"));
        }
        char quote = 0;
        for (std::size_t i = start + 1; i < n; ++i) {
            const char ch = b[i];
            if (quote != 0) {
                if (ch == quote) quote = 0;
            } else if (ch == '"' || ch == '\'') {
                quote = ch;
            } else if (ch == '>') {
                return i + 1;
            }
        }
        return 0;
    }

    void classify() {
        const std::string_view t = tag();
        prefix_ = {};
        local_ = {};
        if (t[1] == '?' || t[1] == '!') {
            kind_ = Kind::Other;
            depth_of_tag_ = depth_;
            return;
        }
        const bool end = t[1] == '/';
        std::size_t i = end ? 2 : 1;
        const std::size_t name_start = i;
        while (i < t.size() && !is_space(t[i]) && t[i] != '/' && t[i] != '>')
            ++i;
        const std::string_view qname = t.substr(name_start, i - name_start);
        const std::size_t colon = qname.rfind(':');
        prefix_ = colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon + 1);
        local_ = colon == std::string_view::npos ? qname : qname.substr(colon + 1);
        if (end) {
            kind_ = Kind::End;
            depth_of_tag_ = --depth_;
        } else if (t[t.size() - 2] == '/') {
            kind_ = Kind::Empty;
            depth_of_tag_ = depth_;
        } else {
            kind_ = Kind::Start;
            depth_of_tag_ = depth_++;
        }
    }

    void emit_upto(std::size_t end) {
        if (end <= emitted_) return;
        if (out_) {
            out_->piece().append(buf_, emitted_, end - emitted_);
            out_->piece_done();
        }
        emitted_ = end;
    }

    // Drops the bytes before `keep` from the buffer, copying those not yet copied.
    void compact_before(std::size_t keep) {
        emit_upto(keep);
        buf_.erase(0, keep);
        emitted_ -= keep;
        tag_start_ = tag_end_ = 0;
    }
    bool read_more() {
        if (buf_.size() > MAX_TAG_BYTES)
            throw AppError(QStringLiteral("工作表的 XML 中有过长的标记，已拒绝处理。"));
        const std::size_t old = buf_.size();
        buf_.resize(old + std::size_t(READ_BYTES));
        const qint64 n = entry_.read(buf_.data() + old, READ_BYTES);
        buf_.resize(old + std::size_t(n));
        return n > 0;
    }

    // Everything before `from` is text that was searched: keep nothing of it.
    bool fill(std::size_t from) {
        compact_before(from);
        return read_more();
    }

    ZipEntry& entry_;
    ZipStream* out_;
    const CancelFlag* cancel_;
    std::string buf_;
    std::size_t tag_start_ = 0;
    std::size_t tag_end_ = 0;
    std::size_t emitted_ = 0;
    bool held_ = false;
    Kind kind_ = Kind::Other;
    int depth_ = 0;
    int depth_of_tag_ = 0;
    std::string_view local_;
    std::string_view prefix_;
    qint64 tags_ = 0;
};

// What the first pass finds in a worksheet: the range its cells and merged ranges use.
struct UsedRange {
    int first_column = 0;  // 0: no cell
    int last_column = 0;
    qint64 last_row = 0;
};

qint64 row_number(std::string_view tag, qint64 previous) {
    bool found = false;
    const std::string_view r = attribute(tag, "r", &found);
    if (!found) return previous + 1;
    qint64 n = 0;
    const auto res = std::from_chars(r.data(), r.data() + r.size(), n);
    if (res.ec != std::errc() || res.ptr != r.data() + r.size() || n < 1)
        throw AppError(QStringLiteral("行号“%1”无效").arg(QString::fromUtf8(r.data(), int(r.size()))));
    return n;
}

UsedRange used_range(ZipEntry& entry, const CancelFlag* cancel) {
    TagScanner scan(entry, nullptr, cancel);
    UsedRange used;
    bool in_data = false;
    bool in_row = false;
    qint64 row = 0;
    int column = 0;
    while (scan.next()) {
        const TagScanner::Kind kind = scan.kind();
        const int depth = scan.depth();
        if (kind == TagScanner::Kind::End) {
            if (depth == 1 && scan.local() == "sheetData") in_data = false;
            if (depth == 2 && scan.local() == "row") in_row = false;
            continue;
        }
        if (kind == TagScanner::Kind::Other) continue;
        if (depth == 1 && scan.local() == "sheetData") {
            in_data = kind == TagScanner::Kind::Start;
        } else if (in_data && depth == 2 && scan.local() == "row") {
            row = row_number(scan.tag(), row);
            used.last_row = std::max(used.last_row, row);
            column = 0;
            in_row = kind == TagScanner::Kind::Start;
        } else if (in_row && depth == 3 && scan.local() == "c") {
            bool found = false;
            const std::string_view r = attribute(scan.tag(), "r", &found);
            const int at = found ? column_of(r) : 0;
            column = at > 0 ? at : column + 1;
            used.first_column = used.first_column == 0 ? column : std::min(used.first_column, column);
            used.last_column = std::max(used.last_column, column);
            used.last_row = std::max(used.last_row, row);
        } else if (depth == 2 && scan.local() == "mergeCell") {
            const std::string_view ref = attribute(scan.tag(), "ref");
            const std::size_t colon = ref.find(':');
            const std::string_view last = colon == std::string_view::npos ? ref : ref.substr(colon + 1);
            used.last_column = std::max(used.last_column, column_of(last));
            used.last_row = std::max(used.last_row, row_of(last));
        }
    }
    return used;
}

}  // namespace

// One worksheet being copied with its added cells.
class AnnotatedWorkbook::SheetCopy {
public:
    // `widen`: the used range takes in the added columns (false for a sheet copied as it is).
    SheetCopy(std::unique_ptr<ZipEntry> entry, ZipStream& zip, const UsedRange& used,
              const CancelFlag* cancel, bool widen = true)
        : entry_(std::move(entry)),
          scan_(*entry_, &zip, cancel),
          used_(used),
          cancel_(cancel),
          widen_(widen) {
        first_added_ = used.last_column + 1;
    }

    int first_added() const { return first_added_; }

    void add_row(qint64 row_no, const CleanTexts& texts) {
        check_cancel(cancel_);
        inside_row_ = false;
        if (open_data_) {
            scan_.write(new_row(row_no, texts));
            return;
        }
        while (scan_.next()) {
            const TagScanner::Kind kind = scan_.kind();
            const int depth = scan_.depth();
            if (kind == TagScanner::Kind::Other) continue;
            if (depth == 0 && kind == TagScanner::Kind::Start) root_prefix_ = std::string(scan_.prefix());
            place_head(kind, depth);
            if (depth == 1 && scan_.local() == "sheetData") {
                prefix_ = std::string(scan_.prefix());
                if (kind == TagScanner::Kind::Start) {
                    in_data_ = true;
                    continue;
                }
                if (kind == TagScanner::Kind::Empty) {
                    // No rows at all: the element is opened here and closed by end_sheet.
                    scan_.drop_tag();
                    scan_.write("<" + prefix_ + "sheetData>" + new_row(row_no, texts));
                    open_data_ = true;
                    return;
                }
                // The end of the rows: the row comes last.
                scan_.write(new_row(row_no, texts));
                scan_.hold();
                in_data_ = false;
                return;
            }
            if (!in_data_ || depth != 2 || scan_.local() != "row" || kind == TagScanner::Kind::End) continue;
            const qint64 row = row_number(scan_.tag(), last_row_);
            if (row < row_no) {
                last_row_ = row;
                continue;
            }
            if (row > row_no) {
                scan_.write(new_row(row_no, texts));
                scan_.hold();
                return;
            }
            last_row_ = row;
            const std::string& cells = new_cells(row_no, texts);
            const std::string start = row_start(scan_.tag(), kind == TagScanner::Kind::Empty, !cells.empty());
            if (kind == TagScanner::Kind::Empty) {
                scan_.drop_tag();
                scan_.write(start + cells + (cells.empty() ? "" : "</" + prefix_ + "row>"));
                return;
            }
            if (start.size() != scan_.tag().size() || start != scan_.tag()) {
                scan_.drop_tag();
                scan_.write(start);
            }
            // The cells go after the row's own, before its end or its extension list.
            while (scan_.next()) {
                if (scan_.kind() == TagScanner::Kind::Other) continue;
                const bool row_end =
                    scan_.depth() == 2 && scan_.kind() == TagScanner::Kind::End && scan_.local() == "row";
                const bool extensions =
                    scan_.depth() == 3 && scan_.kind() != TagScanner::Kind::End && scan_.local() == "extLst";
                if (row_end || extensions) {
                    scan_.write(cells);
                    scan_.hold();
                    inside_row_ = true;
                    return;
                }
            }
            break;
        }
        throw AppError(QStringLiteral("工作表的 XML 不完整，文件可能已损坏。"));
    }

    // Copies the rest of the sheet; with `cut`, the rows not reached yet are left out (the row whose
    // cells were added last is completed), and everything after the rows is kept.
    void finish(ZipStream& zip, bool cut) {
        if (open_data_) {
            scan_.write("</" + prefix_ + "sheetData>");
            open_data_ = false;
        }
        while (scan_.next()) {
            const TagScanner::Kind kind = scan_.kind();
            const int depth = scan_.depth();
            if (kind != TagScanner::Kind::Other) {
                if (depth == 0 && kind == TagScanner::Kind::Start) root_prefix_ = std::string(scan_.prefix());
                place_head(kind, depth);
                if (depth == 1 && scan_.local() == "sheetData") {
                    in_data_ = kind == TagScanner::Kind::Start;
                    continue;
                }
            }
            if (!cut || !in_data_ || (kind != TagScanner::Kind::Other && depth < 2)) continue;
            if (inside_row_) {
                if (depth == 2 && kind == TagScanner::Kind::End && scan_.local() == "row")
                    inside_row_ = false;
                continue;
            }
            scan_.discard();
        }
        zip.end();
    }

private:
    // What goes before the rows: the used range, and the added columns' widths.
    void place_head(TagScanner::Kind kind, int depth) {
        if (depth == 1 && kind != TagScanner::Kind::End) place_dimension();
        if (!columns_done_ && widen_ && !in_data_) place_columns(kind, depth);
    }

    // The added columns get widths of their own, in the sheet's column list (or a list of their own
    // before the rows), unless the sheet already says something of those columns.
    void place_columns(TagScanner::Kind kind, int depth) {
        const std::string_view local = scan_.local();
        const int last_added = first_added_ + ANNOTATION_COLUMNS - 1;
        if (depth == 2 && in_cols_ && local == "col" && kind != TagScanner::Kind::End) {
            const int min = std::atoi(std::string(attribute(scan_.tag(), "min")).c_str());
            const int max = std::atoi(std::string(attribute(scan_.tag(), "max")).c_str());
            if (max >= first_added_ && min <= last_added) columns_taken_ = true;
            return;
        }
        if (depth != 1) return;
        const std::string p(scan_.prefix());
        if (local == "cols") {
            if (kind == TagScanner::Kind::Start) {
                in_cols_ = true;
            } else if (kind == TagScanner::Kind::End) {
                in_cols_ = false;
                if (!columns_taken_) scan_.write(column_widths(p));
                columns_done_ = true;
            } else {
                scan_.drop_tag();
                scan_.write("<" + p + "cols>" + column_widths(p) + "</" + p + "cols>");
                columns_done_ = true;
            }
        } else if (local == "sheetData" && kind != TagScanner::Kind::End) {
            scan_.write("<" + p + "cols>" + column_widths(p) + "</" + p + "cols>");
            columns_done_ = true;
        }
    }

    std::string column_widths(const std::string& p) const {
        // In characters: the number, province, city, area code, carrier, brand, status.
        static const char* const widths[ANNOTATION_COLUMNS] = {"14", "8", "10", "7", "10", "16", "10"};
        std::string out;
        for (int i = 0; i < ANNOTATION_COLUMNS; ++i) {
            const std::string n = std::to_string(first_added_ + i);
            out += "<" + p + "col min=\"" + n + "\" max=\"" + n + "\" width=\"" + widths[i] +
                   "\" customWidth=\"1\"/>";
        }
        return out;
    }

    // At the worksheet's first child elements: the used range replaces the sheet's own, or goes before
    // the first element that must follow it (only the sheet's properties come before it).
    void place_dimension() {
        if (dimension_done_ || !widen_) return;
        const std::string_view local = scan_.local();
        if (local == "sheetPr") return;
        const std::string last_row = std::to_string(std::max<qint64>(used_.last_row, 1));
        const std::string ref = column_letters(std::max(used_.first_column, 1)) +
                                "1:" + column_letters(first_added_ + ANNOTATION_COLUMNS - 1) + last_row;
        if (local == "dimension") {
            scan_.drop_tag();
            scan_.write("<" + std::string(scan_.prefix()) + "dimension ref=\"" + ref + "\"/>");
        } else {
            scan_.write("<" + root_prefix_ + "dimension ref=\"" + ref + "\"/>");
        }
        dimension_done_ = true;
    }

    // The added cells of a row, in a buffer kept for the next row; the parts of each cell's markup that
    // do not change are made once per sheet.
    const std::string& new_cells(qint64 row_no, const CleanTexts& texts) {
        if (cell_open_.empty()) {
            for (int i = 0; i < ANNOTATION_COLUMNS; ++i)
                cell_open_.push_back("<" + prefix_ + "c r=\"" + column_letters(first_added_ + i));
            cell_mid_ = "\" t=\"inlineStr\"><" + prefix_ + "is><" + prefix_ + "t";
            cell_close_ = "</" + prefix_ + "t></" + prefix_ + "is></" + prefix_ + "c>";
        }
        cells_.clear();
        char row[24];
        const auto end = std::to_chars(row, row + sizeof row, row_no).ptr;
        for (int i = 0; i < ANNOTATION_COLUMNS; ++i) {
            const std::string_view text = texts[std::size_t(i)];
            if (text.empty()) continue;
            cells_ += cell_open_[std::size_t(i)];
            cells_.append(row, end);
            cells_ += cell_mid_;
            append_inline_text(cells_, text);
            cells_ += cell_close_;
        }
        return cells_;
    }

    std::string new_row(qint64 row_no, const CleanTexts& texts) {
        last_row_ = row_no;
        const std::string& cells = new_cells(row_no, texts);
        if (cells.empty()) return {};
        return "<" + prefix_ + "row r=\"" + std::to_string(row_no) + "\">" + cells + "</" + prefix_ + "row>";
    }

    // The row's start tag, opened when it was empty, its spans (a hint of the columns its cells use)
    // widened to the added cells.
    std::string row_start(std::string_view tag, bool empty, bool adding) {
        std::string start(tag);
        if (!adding) return start;
        if (!empty && tag.find("spans") == std::string_view::npos) return start;
        if (empty) {
            std::size_t slash = start.size() - 2;
            start.erase(slash, 1);
        }
        bool found = false;
        const std::string_view spans = attribute(tag, "spans", &found);
        if (found) {
            const std::size_t at = std::size_t(spans.data() - tag.data());
            const std::size_t colon = spans.find(':');
            const std::string first(spans.substr(0, colon == std::string_view::npos ? spans.size() : colon));
            start.replace(at, spans.size(),
                          first + ":" + std::to_string(first_added_ + ANNOTATION_COLUMNS - 1));
        }
        return start;
    }

    std::unique_ptr<ZipEntry> entry_;
    TagScanner scan_;
    UsedRange used_;
    const CancelFlag* cancel_;
    bool widen_;
    int first_added_ = 1;
    std::string prefix_;       // of the sheet's elements
    std::string root_prefix_;  // of the worksheet element
    bool in_data_ = false;
    bool open_data_ = false;
    bool dimension_done_ = false;
    bool columns_done_ = false;
    bool in_cols_ = false;
    bool columns_taken_ = false;  // the sheet's column list says something of the added columns
    bool inside_row_ = false;     // the last row given cells is not complete yet
    qint64 last_row_ = 0;
    std::string cells_;
    std::vector<std::string> cell_open_;
    std::string cell_mid_;
    std::string cell_close_;
};

AnnotatedWorkbook::AnnotatedWorkbook(const QString& input, platform::File& out, const QString& shown,
                                     const CancelFlag* cancel)
    : shown_(shown), cancel_(cancel) {
    archive_ = std::make_unique<ZipArchive>(input);
    sheets_ = load_xlsx_sheets(*archive_, cancel);
    zip_ = std::make_unique<ZipStream>(out, shown);
    for (const QString& name : archive_->entry_names()) {
        if (!name.endsWith(QLatin1Char('/'))) pending_ << name;
    }
    // The calculation chain, a cache of the order in which the formula cells are computed, names
    // cells that a stopped copy leaves out, and a spreadsheet program offers to repair a workbook
    // whose chain names a cell without a formula: the copy has none (the program makes it anew), nor
    // the relationship and the content type that name it.
    bool chain = false;
    for (const QString& name : QStringList(pending_)) {
        if (name.endsWith(QLatin1String("/calcChain.xml"), Qt::CaseInsensitive)) {
            take_pending(name);
            chain = true;
        }
    }
    // The parts that are no worksheet go first, in the archive's order.
    QStringList sheet_parts;
    for (const XlsxSheet& s : sheets_)
        sheet_parts << s.part;
    for (const QString& name : QStringList(pending_)) {
        if (sheet_parts.contains(name, Qt::CaseInsensitive)) continue;
        const bool names_chain =
            name.compare(QLatin1String("[Content_Types].xml"), Qt::CaseInsensitive) == 0 ||
            name.endsWith(QLatin1String(".rels"), Qt::CaseInsensitive);
        if (chain && names_chain)
            copy_without_chain(name);
        else
            copy_member(name);
    }
}

void AnnotatedWorkbook::copy_without_chain(const QString& part) {
    const QString name = take_pending(part);
    std::string xml = read_whole(*archive_, name);
    // Each element that names the chain ("<Override PartName="/xl/calcChain.xml" …/>", "<Relationship
    // … Target="calcChain.xml"/>") is left out.
    for (std::size_t at = xml.find("calcChain.xml"); at != std::string::npos;
         at = xml.find("calcChain.xml", at)) {
        const std::size_t start = xml.rfind('<', at);
        const std::size_t end = xml.find('>', at);
        if (start == std::string::npos || end == std::string::npos || xml[end - 1] != '/') {
            at += 1;
            continue;
        }
        xml.erase(start, end + 1 - start);
        at = start;
    }
    zip_->add(name.toUtf8().constData(), xml);
}

AnnotatedWorkbook::~AnnotatedWorkbook() = default;

QString AnnotatedWorkbook::take_pending(const QString& part) {
    for (int i = 0; i < pending_.size(); ++i) {
        if (pending_[i].compare(part, Qt::CaseInsensitive) == 0) return pending_.takeAt(i);
    }
    return QString();
}

void AnnotatedWorkbook::copy_member(const QString& part) {
    check_cancel(cancel_);
    const QString name = take_pending(part);
    if (name.isEmpty()) return;
    auto entry = archive_->open(name, XLSX_SHEET_BYTES);
    zip_->begin(name.toUtf8().constData());
    for (;;) {
        std::string& p = zip_->piece();
        const std::size_t old = p.size();
        p.resize(old + std::size_t(READ_BYTES));
        const qint64 n = entry->read(p.data() + old, READ_BYTES);
        p.resize(old + std::size_t(n));
        if (n == 0) break;
        zip_->piece_done();
    }
    zip_->end();
}

void AnnotatedWorkbook::begin_sheet(int index) {
    if (sheet_) end_sheet();
    for (; next_sheet_ < index; ++next_sheet_)
        copy_member(sheets_[std::size_t(next_sheet_)].part);
    next_sheet_ = index + 1;
    const XlsxSheet& sheet = sheets_[std::size_t(index)];
    UsedRange used;
    {
        auto first = archive_->open(sheet.part, XLSX_SHEET_BYTES);
        used = used_range(*first, cancel_);
    }
    check_room_for_columns(sheet.name, used.last_column);
    const QString name = take_pending(sheet.part);
    if (name.isEmpty()) throw AppError(QStringLiteral("工作表“%1”已处理过。").arg(sheet.name));
    auto entry = archive_->open(name, XLSX_SHEET_BYTES);
    zip_->begin(name.toUtf8().constData());
    sheet_ = std::make_unique<SheetCopy>(std::move(entry), *zip_, used, cancel_);
}

int AnnotatedWorkbook::first_added_column() const {
    return sheet_ ? sheet_->first_added() : 0;
}

void AnnotatedWorkbook::add_row(qint64 row_no, const AnnotationTexts& texts) {
    CleanTexts clean;
    for (int i = 0; i < ANNOTATION_COLUMNS; ++i) {
        xlsx_cell_text(texts[std::size_t(i)], scratch_, clean_[std::size_t(i)]);
        clean[std::size_t(i)] = clean_[std::size_t(i)];
    }
    add_clean_row(row_no, clean);
}

void AnnotatedWorkbook::add_clean_row(qint64 row_no, const CleanTexts& texts) {
    if (sheet_) sheet_->add_row(row_no, texts);
}

void AnnotatedWorkbook::end_sheet(bool cut) {
    if (!sheet_) return;
    sheet_->finish(*zip_, cut);
    sheet_.reset();
}

void AnnotatedWorkbook::pass_sheet(int index) {
    end_sheet();
    for (; next_sheet_ <= index && next_sheet_ < int(sheets_.size()); ++next_sheet_)
        copy_member(sheets_[std::size_t(next_sheet_)].part);
}

bool AnnotatedWorkbook::holds_tables(const QString& part) const {
    const int slash = part.lastIndexOf(QLatin1Char('/'));
    const QString rels =
        part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
    for (const QString& name : archive_->entry_names()) {
        if (name.compare(rels, Qt::CaseInsensitive) != 0) continue;
        const std::string xml = read_whole(*archive_, name);
        return xml.find("/relationships/table\"") != std::string::npos;
    }
    return false;
}

void AnnotatedWorkbook::close(bool partial) {
    end_sheet(partial);
    if (partial) {
        // The worksheets not reached keep everything but their rows; one that holds a table keeps its
        // rows too, since a table whose header cells are gone is one that Excel offers to repair.
        for (; next_sheet_ < int(sheets_.size()); ++next_sheet_) {
            const QString& part = sheets_[std::size_t(next_sheet_)].part;
            if (holds_tables(part)) {
                copy_member(part);
                continue;
            }
            const QString name = take_pending(part);
            if (name.isEmpty()) continue;
            zip_->begin(name.toUtf8().constData());
            SheetCopy copy(archive_->open(name, XLSX_SHEET_BYTES), *zip_, UsedRange(), cancel_, false);
            copy.finish(*zip_, true);
        }
    }
    for (const QString& name : QStringList(pending_))
        copy_member(name);
    zip_->close();
}

QueuedAnnotatedWorkbook::QueuedAnnotatedWorkbook(const QString& input, platform::File& out,
                                                 const QString& shown)
    : book_(input, out, shown), filling_(std::make_unique<Batch>()) {
    thread_ = std::thread([this] { run(); });
}

QueuedAnnotatedWorkbook::~QueuedAnnotatedWorkbook() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void QueuedAnnotatedWorkbook::queue(Command::Kind kind, int index) {
    filling_->commands.push_back({kind, index, 0, {}});
    hand_over(false);
}

void QueuedAnnotatedWorkbook::add_row(qint64 row_no, const AnnotationTexts& texts) {
    Command c{Command::Row, 0, row_no, {}};
    std::string& bytes = filling_->bytes;
    for (int i = 0; i < ANNOTATION_COLUMNS; ++i) {
        c.ends[std::size_t(i)] = bytes.size();
        if (texts[std::size_t(i)].isEmpty()) continue;
        xlsx_cell_text(texts[std::size_t(i)], scratch_, cell_);
        bytes += cell_;
    }
    c.ends[ANNOTATION_COLUMNS] = bytes.size();
    filling_->commands.push_back(c);
    if (filling_->commands.size() >= BATCH) hand_over(false);
}

// Hands the filled batch to the thread, waiting while two batches wait already (or, with
// `wait_done`, until everything is done); throws the thread's error.
void QueuedAnnotatedWorkbook::hand_over(bool wait_done) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (error_.isEmpty() && !filling_->commands.empty()) {
        waiting_.push_back(std::move(filling_));
        if (!free_.empty()) {
            filling_ = std::move(free_.back());
            free_.pop_back();
        } else {
            filling_ = std::make_unique<Batch>();
        }
        changed_.notify_all();
    }
    changed_.wait(lock, [&] {
        return !error_.isEmpty() || (wait_done ? waiting_.empty() && !busy_ : waiting_.size() < 2);
    });
    if (!error_.isEmpty()) throw AppError(error_);
}

void QueuedAnnotatedWorkbook::close(bool partial) {
    filling_->commands.push_back({partial ? Command::ClosePartial : Command::Close, 0, 0, {}});
    hand_over(true);
}

void QueuedAnnotatedWorkbook::run() {
    platform::name_this_thread("annotate");
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stop_ || !waiting_.empty(); });
        if (stop_) return;
        std::unique_ptr<Batch> batch = std::move(waiting_.front());
        waiting_.pop_front();
        busy_ = error_.isEmpty();  // after a failure nothing more is done
        lock.unlock();
        QString error;
        if (busy_) {
            try {
                for (const Command& c : batch->commands)
                    carry_out(c, batch->bytes);
            } catch (const AppError& e) {
                error = e.message();
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
            }
        }
        batch->commands.clear();
        batch->bytes.clear();
        lock.lock();
        free_.push_back(std::move(batch));
        busy_ = false;
        if (!error.isEmpty() && error_.isEmpty()) error_ = error;
        changed_.notify_all();
    }
}

void QueuedAnnotatedWorkbook::carry_out(const Command& c, const std::string& bytes) {
    switch (c.kind) {
        case Command::Begin:
            book_.begin_sheet(c.index);
            break;
        case Command::Pass:
            book_.pass_sheet(c.index);
            break;
        case Command::Row: {
            CleanTexts texts;
            for (int i = 0; i < ANNOTATION_COLUMNS; ++i)
                texts[std::size_t(i)] = std::string_view(bytes).substr(
                    c.ends[std::size_t(i)], c.ends[std::size_t(i) + 1] - c.ends[std::size_t(i)]);
            book_.add_clean_row(c.row_no, texts);
            break;
        }
        case Command::End:
            book_.end_sheet();
            break;
        case Command::Close:
        case Command::ClosePartial:
            book_.close(c.kind == Command::ClosePartial);
            break;
    }
}
