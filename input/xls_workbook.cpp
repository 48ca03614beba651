#include "input/xls_workbook.h"

#include "base/errors.h"
#include "base/file_error.h"
#include "input/date_format.h"
#include "input/ole2_file.h"
#include "input/reader_support.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <unordered_map>

using namespace biff;

namespace {

constexpr std::uint16_t BOF_GLOBALS = 0x0005;
constexpr std::uint16_t BOF_WORKSHEET = 0x0010;
constexpr std::uint16_t MAX_COLUMNS = 256;
// The shortest records that hold one cell: an RK within MULRK takes 6 bytes.
constexpr std::size_t MIN_CELL_BYTES = 6;

// What a file that is not a compound file most likely is, in the user's words.
QString not_a_workbook_message(const QByteArray& head) {
    if (head.isEmpty()) return QStringLiteral("无法读取该 .xls 文件：文件是空的。");
    if (head.startsWith("PK\x03\x04"))
        return QStringLiteral(
            "该文件实际是 .xlsx 格式的工作簿，只是扩展名为 .xls，请将扩展名改为 .xlsx 后重试。");
    if (head.size() >= 2 && static_cast<std::uint8_t>(head[0]) == 0x09 &&
        (head[1] == 0x00 || head[1] == 0x02 || head[1] == 0x04 || head[1] == 0x08))
        return QStringLiteral("不支持 Excel 4.0 及更早版本的 .xls 文件，请用 Excel 另存为 .xlsx 后重试。");
    const bool utf16_mark = head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF");
    const bool text = utf16_mark || std::all_of(head.begin(), head.end(), [](char c) {
                          const auto b = static_cast<std::uint8_t>(c);
                          return b >= 0x20 || b == '\t' || b == '\r' || b == '\n';
                      });
    if (text)
        return QStringLiteral(
            "该文件不是 Excel 工作簿，而是扩展名为 .xls 的文本文件（例如 CSV 或网页），请将扩展名改为 .csv "
            "或 .txt 后重试。");
    return QStringLiteral("该文件不是有效的 .xls 工作簿（Excel 97-2003 格式），无法读取。");
}

[[noreturn]] void throw_encrypted() {
    throw AppError(QStringLiteral(
        "无法读取该 .xls 文件：文件已加密（设有打开密码），请在 Excel 中取消密码并保存后重试。"));
}

void require_size(const Record& r, std::size_t size) {
    if (r.size < size)
        ole2::throw_damaged(QStringLiteral("记录 0x%1 的长度不足").arg(r.type, 4, 16, QLatin1Char('0')));
}

}  // namespace

XlsWorkbook::XlsWorkbook(const QString& path) {
    QFile file;
    // Only the file that collection found (never a link swapped in since).
    open_input_file(file, path);
    const QByteArray head = file.read(4096);
    if (!ole2::has_signature(head)) throw AppError(not_a_workbook_message(head));

    const ole2::CompoundFile compound(file);
    int entry = compound.find_stream(QStringLiteral("Workbook"));
    bool named_workbook = entry >= 0;
    if (entry < 0) entry = compound.find_stream(QStringLiteral("Book"));
    if (entry < 0) {
        // An encrypted .xlsx is stored in a compound file too.
        if (compound.find_stream(QStringLiteral("EncryptedPackage")) >= 0) throw_encrypted();
        throw AppError(QStringLiteral("该文件不是 Excel 工作簿（文件中没有工作簿数据），无法读取。"));
    }
    stream_ = compound.read_stream(entry);
    file.close();
    biff_version_ = named_workbook ? 8 : 5;
    read_globals();
}

void XlsWorkbook::read_globals() {
    RecordStream records(stream_, 0);
    Record r;
    if (!records.next(r)) ole2::throw_damaged(QStringLiteral("工作簿数据流为空"));
    if (r.type == BOF_BIFF2 || r.type == BOF_BIFF3 || r.type == BOF_BIFF4)
        throw AppError(
            QStringLiteral("不支持 Excel 4.0 及更早版本的 .xls 文件，请用 Excel 另存为 .xlsx 后重试。"));
    if (r.type != BOF || r.size < 4) ole2::throw_damaged(QStringLiteral("工作簿数据流不以起始记录开头"));
    const std::uint16_t version = le16(r.data);
    // Excel 97 and later write 0x0600, Excel 5 and 95 0x0500; otherwise trust the stream's name.
    if (version == 0x0600) biff_version_ = 8;
    if (version == 0x0500) biff_version_ = 5;
    if (le16(r.data + 2) != BOF_GLOBALS) ole2::throw_damaged(QStringLiteral("工作簿数据流的起始记录无效"));

    struct RawString {
        const std::uint8_t* data;
        std::size_t size;
    };
    std::vector<RawString> raw_names;  // BIFF5: decoded once the code page is known
    std::vector<std::uint16_t> xf_formats;
    std::unordered_map<std::uint16_t, QString> formats;
    std::vector<std::pair<std::uint16_t, RawString>> raw_formats;

    for (;;) {
        if (!records.next(r)) ole2::throw_damaged(QStringLiteral("工作簿全局数据缺少结束记录"));
        if (r.type == END_OF_FILE) break;
        switch (r.type) {
            case FILEPASS:
                throw_encrypted();
            case CODEPAGE:
                require_size(r, 2);
                decoder_.set_codepage(le16(r.data));
                break;
            case DATEMODE:
                require_size(r, 2);
                date1904_ = le16(r.data) == 1;
                break;
            case BOUNDSHEET: {
                require_size(r, 7);
                const std::uint32_t offset = le32(r.data);
                const std::uint8_t type = r.data[5];
                if (type != 0) break;  // macro sheets, chart sheets and modules hold no cells
                SheetInfo info;
                info.offset = offset;
                if (biff_version_ == 8) {
                    text_reader_.reset();
                    text_reader_.add(r.data + 6, r.size - 6u);
                    text_reader_.unicode_string(true, info.name);
                } else {
                    const std::size_t length = r.data[6];
                    if (7 + length > r.size) ole2::throw_damaged(QStringLiteral("工作表名称不完整"));
                    raw_names.push_back({r.data + 7, length});
                }
                sheets_.push_back(std::move(info));
                break;
            }
            case FORMAT: {
                require_size(r, 3);
                const std::uint16_t id = le16(r.data);
                if (biff_version_ == 8) {
                    read_text(r.data + 2, r.size - 2u, nullptr, formats[id]);
                } else {
                    const std::size_t length = r.data[2];
                    if (3 + length > r.size) ole2::throw_damaged(QStringLiteral("数字格式不完整"));
                    raw_formats.push_back({id, {r.data + 3, length}});
                }
                break;
            }
            case XF:
                require_size(r, 4);
                xf_formats.push_back(le16(r.data + 2));
                break;
            case SST:
                if (biff_version_ == 8) read_shared_strings(r, records);
                break;
            default:
                break;
        }
    }

    for (std::size_t i = 0; i < raw_names.size(); ++i)
        byte_string(raw_names[i].data, raw_names[i].size, sheets_[i].name);
    for (const auto& f : raw_formats)
        byte_string(f.second.data, f.second.size, formats[f.first]);

    // A format the workbook defines is judged by its code, any other by its built-in id.
    xf_is_date_.resize(xf_formats.size());
    for (std::size_t i = 0; i < xf_formats.size(); ++i) {
        const auto found = formats.find(xf_formats[i]);
        xf_is_date_[i] =
            found != formats.end() ? is_date_format_code(found->second) : is_date_format_id(xf_formats[i]);
    }
}

void XlsWorkbook::read_shared_strings(const Record& sst, RecordStream& records) {
    require_size(sst, 8);
    const std::uint32_t count = le32(sst.data + 4);
    ContinuedReader reader(QStringLiteral("共享字符串表的字符串数多于其数据"));
    reader.add(sst.data + 8, sst.size - 8u);
    reader.add_continues(records);
    // Every string takes at least three bytes: never reserve more than the data can hold.
    shared_strings_.reserve(std::min<std::size_t>(count, reader.total_size() / 3 + 1));
    for (std::uint32_t i = 0; i < count; ++i) {
        shared_strings_.emplace_back();
        reader.rich_string(shared_strings_.back());
    }
}

void XlsWorkbook::byte_string(const std::uint8_t* data, std::size_t size, QString& out) {
    decoder_.decode(data, size, out);
}

void XlsWorkbook::read_text(const std::uint8_t* data, std::size_t size, RecordStream* continues,
                            QString& out) {
    if (biff_version_ == 8) {
        text_reader_.reset();
        text_reader_.add(data, size);
        if (continues != nullptr) text_reader_.add_continues(*continues);
        text_reader_.unicode_string(false, out);
        return;
    }
    const std::size_t length = size >= 2 ? le16(data) : 0;
    if (size < 2 || 2 + length > size) ole2::throw_damaged(QStringLiteral("文本的数据不完整"));
    byte_string(data + 2, length, out);
}

namespace {

// Collects the cells of one sheet in the order of the file and puts them in row-then-column order.
class SheetBuilder {
public:
    // `most_cells` bounds the cells the sheet's bytes can hold.
    SheetBuilder(XlsSheet& sheet, const std::vector<bool>& xf_is_date, std::size_t most_cells)
        : sheet_(sheet), xf_is_date_(xf_is_date), most_cells_(most_cells) {}

    // Reserves room for the cells the sheet declares (its DIMENSIONS record), never more than its
    // bytes can hold, so that a large sheet is not copied while it grows.
    void expect(std::uint64_t cells) {
        if (sheet_.cells.empty())
            sheet_.cells.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(cells, most_cells_)));
    }

    XlsCell& add(std::uint16_t row, std::uint16_t col, XlsCell::Kind kind) {
        if (col >= MAX_COLUMNS) ole2::throw_damaged(QStringLiteral("单元格的列号超出 256 列"));
        // Without a declaration, room for as many cells as the bytes could hold: pages that are
        // never written are never made resident.
        if (sheet_.cells.capacity() == 0) sheet_.cells.reserve(most_cells_);
        if (!sheet_.cells.empty()) {
            const XlsCell& last = sheet_.cells.back();
            if (row < last.row || (row == last.row && col <= last.col)) in_order_ = false;
        }
        sheet_.cells.emplace_back();
        XlsCell& cell = sheet_.cells.back();
        cell.row = row;
        cell.col = col;
        cell.kind = kind;
        sheet_.rows = std::max<std::uint32_t>(sheet_.rows, row + 1u);
        sheet_.cols = std::max<std::uint32_t>(sheet_.cols, col + 1u);
        return cell;
    }

    // A number cell; one in a date or time format is a date cell.
    void number(std::uint16_t row, std::uint16_t col, std::uint16_t xf, double value) {
        const bool date = xf < xf_is_date_.size() && xf_is_date_[xf];
        add(row, col, date ? XlsCell::Date : XlsCell::Number).number = value;
    }

    // A boolean (`error` false) or an error cell, or a formula's result of that kind.
    void boolean_or_error(std::uint16_t row, std::uint16_t col, std::uint8_t value, bool error) {
        add(row, col, error ? XlsCell::Error : XlsCell::Boolean).index = value;
    }

    std::uint32_t text(std::uint16_t row, std::uint16_t col) {
        const auto index = static_cast<std::uint32_t>(sheet_.texts.size());
        sheet_.texts.emplace_back();
        add(row, col, XlsCell::SheetText).index = index;
        return index;
    }

    // Row-then-column order; where a cell occurs twice, the later record wins.
    void finish() {
        if (in_order_) return;
        auto& cells = sheet_.cells;
        std::stable_sort(cells.begin(), cells.end(), [](const XlsCell& a, const XlsCell& b) {
            return a.row != b.row ? a.row < b.row : a.col < b.col;
        });
        std::size_t kept = 0;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (kept > 0 && cells[kept - 1].row == cells[i].row && cells[kept - 1].col == cells[i].col)
                cells[kept - 1] = cells[i];
            else
                cells[kept++] = cells[i];
        }
        cells.resize(kept);
    }

private:
    XlsSheet& sheet_;
    const std::vector<bool>& xf_is_date_;
    const std::size_t most_cells_;
    bool in_order_ = true;
};

constexpr std::uint32_t NO_PENDING = 0xFFFFFFFF;

bool is_cell_record(std::uint16_t type) {
    switch (type) {
        case NUMBER:
        case RK:
        case MULRK:
        case LABELSST:
        case LABEL:
        case RSTRING:
        case BOOLERR:
        case FORMULA:
        case BLANK:
        case MULBLANK:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::size_t XlsWorkbook::sheet_end(std::uint32_t offset) const {
    std::size_t end = stream_.size();
    for (const SheetInfo& s : sheets_)
        if (s.offset > offset) end = std::min<std::size_t>(end, s.offset);
    return end;
}

void XlsWorkbook::load_sheet(std::size_t index, XlsSheet& sheet) {
    sheet.clear();
    const std::uint32_t offset = sheets_.at(index).offset;
    if (offset >= stream_.size()) ole2::throw_damaged(QStringLiteral("工作表的位置超出数据流范围"));
    RecordStream records(stream_, offset);
    Record r;
    if (!records.next(r) || r.type != BOF || r.size < 4)
        ole2::throw_damaged(QStringLiteral("工作表数据不以起始记录开头"));
    if (le16(r.data + 2) != BOF_WORKSHEET) return;  // a dialog or other sheet without cells

    SheetBuilder builder(sheet, xf_is_date_, (sheet_end(offset) - offset) / MIN_CELL_BYTES);
    std::uint32_t pending_string = NO_PENDING;  // a formula whose cached text follows in a STRING record
    int depth = 0;                              // embedded chart substreams have their own BOF and EOF
    for (;;) {
        if (!records.next(r)) ole2::throw_damaged(QStringLiteral("工作表数据缺少结束记录"));
        if (r.type == BOF) {
            ++depth;
            continue;
        }
        if (r.type == END_OF_FILE) {
            if (depth == 0) break;
            --depth;
            continue;
        }
        if (depth > 0) continue;
        // The text of a formula comes in the STRING record right after it, if at all.
        if (is_cell_record(r.type)) pending_string = NO_PENDING;
        switch (r.type) {
            case DIMENSIONS:
                if (biff_version_ == 8 && r.size >= 12) {
                    const std::uint64_t rows = le32(r.data + 4) - std::min(le32(r.data), le32(r.data + 4));
                    const std::uint64_t cols =
                        le16(r.data + 10) - std::min(le16(r.data + 8), le16(r.data + 10));
                    builder.expect(rows * cols);
                }
                break;
            case NUMBER:
                require_size(r, 14);
                builder.number(le16(r.data), le16(r.data + 2), le16(r.data + 4), le_double(r.data + 6));
                break;
            case RK:
                require_size(r, 10);
                builder.number(le16(r.data), le16(r.data + 2), le16(r.data + 4), rk_number(le32(r.data + 6)));
                break;
            case MULRK: {
                require_size(r, 6);
                const std::uint16_t row = le16(r.data);
                const std::uint16_t first = le16(r.data + 2);
                const std::size_t count = (r.size - 6u) / 6;
                for (std::size_t i = 0; i < count; ++i) {
                    const std::uint8_t* p = r.data + 4 + 6 * i;
                    builder.number(row, static_cast<std::uint16_t>(first + i), le16(p),
                                   rk_number(le32(p + 2)));
                }
                break;
            }
            case LABELSST: {
                require_size(r, 10);
                const std::uint32_t string = le32(r.data + 6);
                if (string >= shared_strings_.size())
                    ole2::throw_damaged(QStringLiteral("单元格引用的共享字符串不存在"));
                builder.add(le16(r.data), le16(r.data + 2), XlsCell::SharedText).index = string;
                break;
            }
            case LABEL:
            case RSTRING: {
                require_size(r, 8);
                const std::uint32_t text = builder.text(le16(r.data), le16(r.data + 2));
                read_text(r.data + 6, r.size - 6u, nullptr, sheet.texts[text]);
                break;
            }
            case BOOLERR:
                require_size(r, 8);
                builder.boolean_or_error(le16(r.data), le16(r.data + 2), r.data[6], r.data[7] != 0);
                break;
            case FORMULA: {
                require_size(r, 20);
                const std::uint16_t row = le16(r.data);
                const std::uint16_t col = le16(r.data + 2);
                const std::uint8_t* result = r.data + 6;
                if (le16(result + 6) != 0xFFFF) {
                    builder.number(row, col, le16(r.data + 4), le_double(result));
                } else if (result[0] == 0) {
                    pending_string = builder.text(row, col);
                } else if (result[0] == 3) {
                    builder.add(row, col, XlsCell::EmptyText);
                } else if (result[0] == 1 || result[0] == 2) {
                    builder.boolean_or_error(row, col, result[2], result[0] == 2);
                } else {
                    builder.add(row, col, XlsCell::NoValue);
                }
                break;
            }
            case STRING:
                if (pending_string == NO_PENDING) break;
                read_text(r.data, r.size, &records, sheet.texts[pending_string]);
                pending_string = NO_PENDING;
                break;
            default:
                break;
        }
    }
    builder.finish();
    // Real sheets never overlap, so all of them together span at most the stream once. Sheets
    // that share their records would make a small file cost time without end: refuse them.
    sheet_bytes_read_ += records.position() - offset;
    if (sheet_bytes_read_ > stream_.size()) ole2::throw_damaged(QStringLiteral("多个工作表指向同一段数据"));
}
