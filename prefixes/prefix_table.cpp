/*
 * Reads prefix tables in two forms and hands their rows to a TableBuilder, which checks them and
 * makes the PrefixTable. read_prefix_table gathers cells into rows, finds the columns from a
 * header or from the content of the first rows, and stops after the first usable sheet.
 * read_indexed_prefix_file walks the index of the binary layout and splits each record it points
 * at once. Both count a row before it can be skipped and end with finish(). Bad rows are skipped
 * with a reason, while damage to the binary layout as a whole throws.
 */
#include "prefixes/prefix_table.h"

#include "input/cell_reader.h"
#include "input/csv_reader.h"
#include "lookup/allocation.h"
#include "lookup/place_names.h"
#include "prefixes/table_builder.h"

#include <QFileInfo>
#include <QStringList>

#include <array>
#include <cstring>

namespace {

// What a column holds.
enum Role { PREFIX, PROVINCE, CITY, PLACE, CARRIER, AREA_CODE, POSTCODE, ROLES };

// Header names per role, compared trimmed and without regard to case.
const std::array<QStringList, ROLES>& header_names() {
    // The lists stand in the order of Role, which indexes them. Latin names are in lower case
    // because header_columns lowers a cell before it looks it up.
    static const std::array<QStringList, ROLES> names = {
        QStringList{"号段", "号码段", "手机号段", "前缀", "前七位", "手机号码前7位", "prefix", "segment",
                    "phone", "mobile"},
        QStringList{"省份", "省", "province"},
        QStringList{"城市", "市", "地市", "city"},
        QStringList{"归属地", "地区", "location", "region"},
        QStringList{"运营商", "卡类型", "号码类型", "isp", "carrier", "operator", "type"},
        QStringList{"区号", "长途区号", "area_code", "areacode"},
        QStringList{"邮编", "邮政编码", "zip", "zip_code", "postcode"},
    };
    return names;
}

// Rows looked at to tell the columns of a table without a header.
constexpr int DETECTION_ROWS = 100;

using Row = QVector<QString>;
using Columns = std::array<int, ROLES>;  // the column of each role, -1 when absent

// The text of a cell as a person would have typed it. A number cell holding 1300000.0 gives
// "1300000", which the seven-digit test needs; a fraction or a huge number keeps its general text
// form. Empty and true/false cells give an empty text.
QString cell_text(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::None:
        case Value::Kind::Bool:
            return QString();
        case Value::Kind::Double: {
            const double d = v.as_double();
            if (d == double(qint64(d)) && d > -1e15 && d < 1e15) return QString::number(qint64(d));
            return v.text_form();
        }
        default:
            return v.text_form();
    }
}

bool blank_row(const Row& row) {
    for (const QString& cell : row) {
        if (!cell.trimmed().isEmpty()) return false;
    }
    return true;
}

// The columns named by a header row; nothing when no cell is a header name.
std::optional<Columns> header_columns(const Row& row) {
    Columns columns;
    columns.fill(-1);
    bool any = false;
    // Each column takes at most one role and each role keeps its leftmost column, so a second "城市"
    // column is ignored. One known name is enough to make the row a header; whether its columns
    // suffice is for the caller to decide.
    for (int c = 0; c < row.size(); ++c) {
        const QString name = row[c].trimmed().toLower();
        for (int role = 0; role < ROLES; ++role) {
            if (columns[role] < 0 && header_names()[role].contains(name)) {
                columns[role] = c;
                any = true;
                break;
            }
        }
    }
    if (!any) return std::nullopt;
    return columns;
}

// ASCII digits only, so full-width digits fail. An empty text passes, which is why the callers
// test the length as well.
bool all_digits(const QString& s, int from = 0) {
    for (int i = from; i < s.size(); ++i) {
        if (s[i] < QLatin1Char('0') || s[i] > QLatin1Char('9')) return false;
    }
    return true;
}

// The columns of a table without a header, told by what the first rows hold: seven digits
// beginning with 1, province names (alone, or with a city after them: a combined place), carrier
// words, "0" and two or three digits, six digits. A column is taken for a role when most of its
// filled cells fit it; a city column is the first text column after the province's.
Columns content_columns(const QVector<Row>& rows) {
    int width = 0;
    for (const Row& r : rows)
        width = std::max(width, int(r.size()));
    // Per column, how many cells fit each role; a cell may count for more than one. `filled`
    // counts the cells that are not blank and is what the majority is measured against, so gaps in
    // a column do not weigh against it.
    std::vector<std::array<int, ROLES>> fits(std::size_t(width), std::array<int, ROLES>{});
    std::vector<int> filled(std::size_t(width), 0);
    for (const Row& r : rows) {
        for (int c = 0; c < r.size(); ++c) {
            const QString t = r[c].trimmed();
            if (t.isEmpty()) continue;
            auto& f = fits[std::size_t(c)];
            ++filled[std::size_t(c)];
            if (t.size() == 7 && t[0] == QLatin1Char('1') && all_digits(t)) ++f[PREFIX];
            if (t.size() >= 3 && t.size() <= 4 && t[0] == QLatin1Char('0') && all_digits(t)) ++f[AREA_CODE];
            if (t.size() == 6 && all_digits(t)) ++f[POSTCODE];
            // Only the carrier id is looked at, and that does not depend on the prefix, so one
            // fixed prefix serves for all cells.
            if (carrier_for_text(t, 1300000).first != 0) ++f[CARRIER];
            const auto [province, length] = leading_province(t);
            if (length > 0) {
                // "广东" counts as a province and "广东广州" as a combined place. A text longer than the
                // matched beginning is still a province when province_name gives that same
                // province for the whole of it.
                if (length == t.size() || province_name(t) == province)
                    ++f[PROVINCE];
                else
                    ++f[PLACE];
            }
        }
    }
    Columns columns;
    columns.fill(-1);
    std::vector<bool> used(std::size_t(width), false);
    // Roles choose in this order, and a column once taken is out of reach of the later ones.
    for (int role : {PREFIX, PROVINCE, PLACE, CARRIER, AREA_CODE, POSTCODE}) {
        int best = -1;
        for (int c = 0; c < width; ++c) {
            if (used[std::size_t(c)] || filled[std::size_t(c)] == 0) continue;
            const int n = fits[std::size_t(c)][role];
            // More than half is required: of 100 filled cells, 50 are too few and 51 are enough.
            // Between columns with equal counts the left one stays, as only a greater count
            // replaces it.
            if (n * 2 <= filled[std::size_t(c)]) continue;
            if (best < 0 || n > fits[std::size_t(best)][role]) best = c;
        }
        // With a province column found, a combined place is not needed. Its column is left unused,
        // so it can still become the city column below.
        if (role == PLACE && columns[PROVINCE] >= 0) continue;
        if (best >= 0) {
            columns[role] = best;
            used[std::size_t(best)] = true;
        }
    }
    // City names have no test of their own, so the city is chosen last, from what the other roles
    // left. With the columns 1300000, 山东, 济南, 联通, the prefix takes 0, the province 1 and the
    // carrier 3, which leaves column 2 for the city.
    if (columns[PROVINCE] >= 0) {
        for (int c = columns[PROVINCE] + 1; c < width && columns[CITY] < 0; ++c) {
            if (!used[std::size_t(c)] && filled[std::size_t(c)] > 0) columns[CITY] = c;
        }
    }
    return columns;
}

bool has_place(const Columns& c) {
    return c[PROVINCE] >= 0 || c[PLACE] >= 0;
}

// A role without a column (-1) and a row too short to reach its column both read as empty. The
// static empty string is there so that a reference can be returned in these cases too.
const QString& cell(const Row& row, int column) {
    static const QString none;
    return column >= 0 && column < row.size() ? row[column] : none;
}

// The row is counted before the builder judges it, so `rows` includes the skipped and repeated
// ones. A province column is preferred; otherwise the combined place is split by the builder.
// Callers have made sure with has_place that one of the two exists.
void add_row(TableBuilder& builder, const Columns& c, qint64 line, const Row& row) {
    builder.count_row();
    if (c[PROVINCE] >= 0) {
        builder.add(line, cell(row, c[PREFIX]), cell(row, c[PROVINCE]), cell(row, c[CITY]),
                    cell(row, c[CARRIER]), cell(row, c[AREA_CODE]));
    } else {
        builder.add_place(line, cell(row, c[PREFIX]), cell(row, c[PLACE]), cell(row, c[CARRIER]),
                          cell(row, c[AREA_CODE]));
    }
}

// One sheet (or the one table of a text file) as it is read: its first rows are held until its
// columns are known.
struct Sheet {
    // Detecting holds rows until the columns are known, Reading passes rows to the builder at
    // once, and Passing drops the rest of a sheet without usable columns.
    enum class State { Detecting, Reading, Passing };
    State state = State::Detecting;
    Columns columns{};
    QVector<Row> held;
    QVector<qint64> held_lines;
};

bool is_workbook(const QString& suffix) {
    return suffix == QLatin1String("xlsx") || suffix == QLatin1String("xlsm") ||
           suffix == QLatin1String("xls");
}

QString format_name(const QString& suffix) {
    if (suffix == QLatin1String("xlsx") || suffix == QLatin1String("xlsm")) return QStringLiteral("XLSX");
    if (suffix == QLatin1String("xls")) return QStringLiteral("XLS");
    if (suffix == QLatin1String("csv")) return QStringLiteral("CSV");
    if (suffix == QLatin1String("tsv")) return QStringLiteral("TSV");
    return QStringLiteral("文本");
}

}  // namespace

// The reader yields single cells, so a row is known to be complete only when a cell with another
// row number or sheet arrives, or when the input ends. handle_row then takes the finished row, and
// end_sheet settles a sheet that ended before its columns were decided.
PrefixTable read_prefix_table(const QString& path, const CancelFlag* cancel, const ProgressFn& progress) {
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    const bool workbook = is_workbook(suffix);
    TableBuilder builder(info.fileName(), format_name(suffix), QStringLiteral("行"));
    std::unique_ptr<CellReader> reader =
        workbook ? iter_cells(path, Encoding::Auto, 0, std::nullopt, cancel)
                 : open_csv_cells(path, Encoding::Auto, suffix == QLatin1String("tsv"), 0, cancel);

    Sheet sheet;
    bool found = false;  // a sheet with prefix rows was read: the ones after it are not
    QString sheet_name;
    // The number of the row being gathered; -1 while there is none, which makes handle_row return
    // at once.
    qint64 line = -1;
    Row row;
    double reported = 0.0;

    const auto settle = [&] {
        // The held rows decide the columns; a sheet without a prefix column and a place is passed.
        sheet.columns = content_columns(sheet.held);
        if (sheet.columns[PREFIX] < 0 || !has_place(sheet.columns)) {
            sheet.state = Sheet::State::Passing;
            sheet.held.clear();
            return;
        }
        sheet.state = Sheet::State::Reading;
        // The held rows are now added under their own line numbers, so that a skipped or
        // contradictory row is reported where it stands in the file.
        found = true;
        for (int i = 0; i < sheet.held.size(); ++i)
            add_row(builder, sheet.columns, sheet.held_lines[i], sheet.held[i]);
        sheet.held.clear();
    };
    const auto handle_row = [&] {
        if (line < 0) return;
        if (blank_row(row)) return;
        switch (sheet.state) {
            case Sheet::State::Passing:
                return;
            case Sheet::State::Reading:
                add_row(builder, sheet.columns, line, row);
                return;
            case Sheet::State::Detecting:
                // A header is looked for only in the first row of a sheet that is not blank. If it
                // names some columns but not both a prefix and a place, the whole sheet is passed,
                // without falling back to its content.
                if (sheet.held.isEmpty()) {
                    if (const auto named = header_columns(row)) {
                        sheet.columns = *named;
                        const bool usable = sheet.columns[PREFIX] >= 0 && has_place(sheet.columns);
                        sheet.state = usable ? Sheet::State::Reading : Sheet::State::Passing;
                        found = found || usable;
                        return;
                    }
                }
                sheet.held.push_back(row);
                sheet.held_lines.push_back(line);
                // A sheet with fewer rows than this is settled by end_sheet instead.
                if (sheet.held.size() >= DETECTION_ROWS) settle();
                return;
        }
    };
    const auto end_sheet = [&] {
        if (sheet.state == Sheet::State::Detecting && !sheet.held.isEmpty()) settle();
        sheet = Sheet();
    };

    CellRecord record;
    bool stopped = false;
    while (reader->next(record)) {
        if (record.row_no != line || record.sheet != sheet_name) {
            // The finished row comes first, as it still belongs to the old sheet: it must reach
            // that sheet's state before end_sheet resets it.
            handle_row();
            row.clear();
            if (record.sheet != sheet_name) {
                end_sheet();
                // The assignment is meant: it notes that the loop was left because a usable sheet
                // has been read. Its last row and its end are already handled by then, so the
                // steps after the loop are left out.
                if ((stopped = found)) break;
                sheet_name = record.sheet;
            }
            line = record.row_no;
        }
        // Reported only after a gain of at least one hundredth, so that the callback does not run
        // for each cell.
        if (progress && record.fraction >= reported + 0.01) {
            reported = record.fraction;
            progress(reported);
        }
        if (record.col_no <= 0) {
            line = -1;  // the end of a sheet
            continue;
        }
        if (record.col_no > 256) continue;  // far right of any prefix table
        // Column numbers start at 1, and cells may be missing: a row with cells in columns 1 and 4
        // gets empty texts for 2 and 3.
        while (row.size() < record.col_no)
            row.push_back(QString());
        row[record.col_no - 1] = cell_text(record.value);
    }
    if (!stopped) {
        handle_row();
        end_sheet();
    }
    reader->close();
    // Rows that were all skipped do not lead here: it is enough that one sheet had the columns.
    // Such a table comes out with no entries and its list of skipped rows.
    if (!found)
        throw AppError(QStringLiteral("%1 中未找到号段列：需要一列 7 位号段（如 1300000）和一列省份或归属地。"
                                      "可用表头“号段”“省份”“城市”，或直接按列写号段、省份、城市。")
                           .arg(info.fileName()));
    return builder.finish();
}

namespace {

// Put together byte by byte, so neither the machine's byte order nor the odd addresses of 9-byte
// entries matter. The bytes are read unsigned, as a negative char would spoil the upper bits. The
// bytes 20 D6 13 00 (hex) give 0x0013D620, which is 1300000.
quint32 le32(const char* p) {
    const auto* b = reinterpret_cast<const uchar*>(p);
    return quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
}

constexpr quint32 INDEXED_HEADER = 8;
constexpr quint32 INDEXED_ENTRY = 9;

// A record of the binary layout, split once however many entries point at it.
struct Record {
    QString province;
    QString city;
    QString area_code;
    QString problem;  // why its entries are skipped; empty when sound
};

// Needs `at` < `end`, with `end` inside `bytes`. The search for the closing 0 byte stops at `end`,
// the start of the index, so a record without one cannot run on into the entries. What is wrong is
// returned as `problem` rather than thrown, since it costs only the entries that use the record.
Record parse_record(const QByteArray& bytes, quint32 at, quint32 end) {
    Record r;
    const char* data = bytes.constData();
    const void* zero = std::memchr(data + at, 0, end - at);
    if (!zero) {
        r.problem = QStringLiteral("记录没有结束符");
        return r;
    }
    const int length = int(static_cast<const char*>(zero) - (data + at));
    // A view into `bytes` without a copy; it is used only within this call.
    const QByteArray raw = QByteArray::fromRawData(data + at, length);
    const QString text = QString::fromUtf8(raw);
    // Decoding replaces invalid bytes with a substitute character, so encoding the text again
    // gives other bytes when the record was not valid UTF-8.
    if (text.toUtf8() != raw) {
        r.problem = QStringLiteral("记录不是有效的 UTF-8 文本");
        return r;
    }
    const QStringList fields = text.split(QLatin1Char('|'));
    if (fields.size() != 4) {
        r.problem = QStringLiteral("记录不是“省份|城市|邮编|区号”的形式");
        return r;
    }
    r.province = fields[0];
    r.city = fields[1];
    r.area_code = fields[3];
    return r;
}

// The card type byte: 1 移动, 2 联通, 3 电信, 4 to 6 a virtual operator over 电信, 联通, 移动; (0, 0),
// the block's carrier, for any other value.
std::pair<int, int> card_type(uchar type) {
    switch (type) {
        case 1:
            return {CARRIER_MOBILE, 0};
        case 2:
            return {CARRIER_UNICOM, 0};
        case 3:
            return {CARRIER_TELECOM, 0};
        case 4:
            return {CARRIER_VIRTUAL, CARRIER_TELECOM};
        case 5:
            return {CARRIER_VIRTUAL, CARRIER_UNICOM};
        case 6:
            return {CARRIER_VIRTUAL, CARRIER_MOBILE};
        default:
            return {0, 0};
    }
}

}  // namespace

bool looks_indexed_prefix_file(const QByteArray& head, qint64 size) {
    if (head.size() < int(INDEXED_HEADER) || head.startsWith("JPHN")) return false;
    for (int i = 0; i < 4; ++i) {
        if (head[i] < '0' || head[i] > '9') return false;
    }
    // For a file of 1,000 bytes an offset of 100 fits, as the 900 bytes after it are 100 entries;
    // an offset of 101 does not. An offset equal to the size, an empty index, is refused here too.
    const quint32 offset = le32(head.constData() + 4);
    return offset >= INDEXED_HEADER && offset < size && (size - offset) % INDEXED_ENTRY == 0;
}

PrefixTable read_indexed_prefix_file(const QByteArray& bytes, const QString& source, const CancelFlag* cancel,
                                     const ProgressFn& progress) {
    const QString damaged = QStringLiteral("%1 不是完整的 phone.dat 索引格式文件：%2。").arg(source);
    const quint32 size = quint32(bytes.size());
    if (bytes.size() < int(INDEXED_HEADER)) throw AppError(damaged.arg(QStringLiteral("文件不足 8 字节")));
    const quint32 offset = le32(bytes.constData() + 4);
    // This must come before the length test: with an offset beyond the end, the unsigned
    // subtraction there would wrap round. An offset equal to the size gets through and is reported
    // as an empty index below.
    if (offset < INDEXED_HEADER || offset > size)
        throw AppError(damaged.arg(QStringLiteral("索引位置 %1 超出文件长度 %2").arg(offset).arg(size)));
    if ((size - offset) % INDEXED_ENTRY != 0)
        throw AppError(damaged.arg(QStringLiteral("索引长度 %1 不是 9 字节的整数倍").arg(size - offset)));
    const quint32 count = (size - offset) / INDEXED_ENTRY;
    if (count == 0) throw AppError(damaged.arg(QStringLiteral("索引为空")));

    TableBuilder builder(source, QStringLiteral("phone.dat 索引格式"), QStringLiteral("条索引"));
    QHash<quint32, Record> records;
    quint32 previous = 0;
    for (quint32 i = 0; i < count; ++i) {
        if (i % 8192 == 0) {
            check_cancel(cancel);
            if (progress) progress(double(i) / count);
        }
        const char* entry = bytes.constData() + offset + std::size_t(i) * INDEXED_ENTRY;
        const quint32 prefix = le32(entry);
        const quint32 at = le32(entry + 4);
        const qint64 line = qint64(i) + 1;
        // Equal neighbours pass: a repeated prefix is left to the builder, which counts it as a
        // duplicate or throws when the places differ. The order is checked before anything else,
        // so entries that are then skipped take part in it as well.
        if (prefix < previous)
            throw AppError(damaged.arg(QStringLiteral("索引未按号段排序（第 %1 条 %2 在 %3 之后）")
                                           .arg(line)
                                           .arg(prefix)
                                           .arg(previous)));
        previous = prefix;
        builder.count_row();
        // A record has to begin after the header and before the index; parse_record relies on
        // this.
        if (at < INDEXED_HEADER || at >= offset) {
            builder.skip(line, QStringLiteral("记录位置 %1 不在记录区内").arg(at));
            continue;
        }
        auto found = records.constFind(at);
        // Unsound records are kept too, so their other entries are skipped with the same reason
        // and without parsing again.
        if (found == records.constEnd()) found = records.insert(at, parse_record(bytes, at, offset));
        if (!found->problem.isEmpty()) {
            builder.skip(line, found->problem);
            continue;
        }
        const QString digits = QString::number(prefix);
        // The number goes through its text so that the same rules apply as for tables: 130000
        // becomes six digits and is refused for its length.
        const quint32 valid = TableBuilder::parse_prefix(digits);
        if (valid == 0) {
            builder.skip(line, QStringLiteral("%1 不是有效的手机号段").arg(digits));
            continue;
        }
        if (found->province.trimmed().isEmpty()) {
            builder.skip(line, QStringLiteral("缺少省份"));
            continue;
        }
        const auto [carrier, base] = card_type(uchar(entry[8]));
        builder.add_resolved(line, prefix, found->province, found->city, carrier, base, found->area_code);
    }
    return builder.finish();
}
