// The XLSX encoder. The workbook is written as it goes: each worksheet is one member of the zip
// package, its XML built here and compressed by the package's own thread (ZipStream); the other
// parts, small, follow at the end. Texts of repeating columns (regions, carriers, statuses, source,
// sheet) are named once in the shared strings; the others (a number, the raw text), new on every row,
// stand in their cells.
#include "writers/xlsx_book.h"

#include "base/errors.h"
#include "base/utf8_text.h"
#include "writers/zip_stream.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace {

// Room kept at the start of a worksheet's member for its head, which names the sheet's last row.
constexpr std::size_t SHEET_HEAD_ROOM = 4096;

// Cell formats (the order of cellXfs in the styles part).
enum Style {
    STYLE_PLAIN,
    STYLE_TEXT,
    STYLE_HEADER,
    STYLE_TITLE,
    STYLE_COUNT,
    STYLE_SHARE,
    STYLE_DATE,
    STYLE_DATE_TIME,
    STYLE_TIME
};

// The shared strings table keeps at most this many texts, of at most this many bytes each and this
// many in all (UTF-8); other texts stand in their cells. So the table, which stays in memory until
// the end, is bounded whatever the rows hold.
constexpr std::size_t SHARED_MAX_COUNT = 65536;
constexpr std::size_t SHARED_MAX_TEXT = 512;
constexpr std::size_t SHARED_MAX_BYTES = 4 << 20;
// Texts remembered by the address of their data (see Book::append_text).
constexpr std::size_t RECENT_SLOTS = 4096;

constexpr char WORKSHEET_START[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";

// The columns' widths, from column A on, as a spreadsheet program stores them: the width in
// characters with the padding of a 7-pixel digit and 5 pixels, in 1/256 steps.
void append_cols(std::string& out, const double* widths, int count) {
    out += "<sheetFormatPr defaultRowHeight=\"15\"/><cols>";
    for (int column = 0; column < count; ++column) {
        const std::string n = std::to_string(column + 1);
        char width[32];
        std::snprintf(width, sizeof width, "%.10g", std::floor((widths[column] * 7 + 5) / 7 * 256) / 256);
        out += "<col min=\"" + n + "\" max=\"" + n + "\" width=\"" + width + "\" customWidth=\"1\"/>";
    }
    out += "</cols>";
}

void append_number(std::string& out, double value) {
    char digits[32];
    if (std::fabs(value) < 9007199254740992.0 && value == std::floor(value)) {
        const auto r = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(value));
        out.append(digits, r.ptr);
    } else {
        const int n = std::snprintf(digits, sizeof digits, "%.16G", value);
        out.append(digits, static_cast<std::size_t>(n));
    }
}

bool is_xml_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// "<t>…</t>" or, with white space at either end, "<t xml:space="preserve">…</t>".
void append_t(std::string& out, const std::string& text) {
    const bool keep = !text.empty() && (is_xml_space(text.front()) || is_xml_space(text.back()));
    out += keep ? "<t xml:space=\"preserve\">" : "<t>";
    append_escaped_xml(out, text);
    out += "</t>";
}

// Plain printable ASCII that needs no escape and no care for white space: most numbers as found.
bool plain_ascii(const QString& text) {
    const QChar* units = text.constData();
    const int size = text.size();
    if (size == 0 || size > 256 || units[0] == QLatin1Char(' ') || units[size - 1] == QLatin1Char(' '))
        return false;
    for (int i = 0; i < size; ++i) {
        const char16_t c = units[i].unicode();
        if (c < 0x20 || c > 0x7E || c == '&' || c == '<' || c == '>' || c == '_') return false;
    }
    return true;
}

}  // namespace

void append_escaped_xml(std::string& out, std::string_view text) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char* entity = c == '&'    ? "&amp;"
                             : c == '<'  ? "&lt;"
                             : c == '>'  ? "&gt;"
                             : c == '\r' ? "_x000D_"
                                         : nullptr;
        if (entity == nullptr) continue;
        out.append(text.data() + start, i - start);
        out += entity;
        start = i + 1;
    }
    out.append(text.data() + start, text.size() - start);
}

// The workbook being written: the package, the shared strings and what the parts at the end need.
struct XlsxBook::Book {
    std::unique_ptr<ZipStream> zip;
    // The table: its sheets' base name, columns and the last column's letters.
    std::string sheet_name;
    TableColumns columns;
    std::string last_column;
    int sheet_data_rows = SHEET_DATA_ROWS;
    int sheet_no = 0;
    int sheet_rows = 0;
    int column = 0;                // of the row being built
    std::vector<int> filter_rows;  // each finished table sheet's last row
    // Shared strings: each text's index, and the table's XML built as texts come.
    std::unordered_map<std::string, int> shared;
    std::string shared_xml;
    qint64 shared_uses = 0;
    // Recently seen texts by the address of their data: the kept copy makes the address sound.
    struct Recent {
        QString text;
        int index = -1;  // its shared index, or -1 when it stands in its cells
    };
    std::vector<Recent> recent = std::vector<Recent>(RECENT_SLOTS);
    // Worksheet names (UTF-8) in order, and the sheets that add_sheet built, written at the end.
    std::vector<std::string> names;
    QSet<QString> folded_names;  // a plain book's sheet names, case folded
    QHash<QString, int> name_suffixes;
    std::vector<std::string> extra_sheets;
    bool sheet_open = false;
    // A book of plain sheets (no table), and its open sheet's extent.
    bool plain = false;
    qint64 plain_rows = 0;
    int plain_columns = 0;
    std::string cell;
    std::u16string scratch;

    // Opens the package in `file` with the parts that do not depend on the rows.
    void start(platform::File& file, const QString& shown);
    // Ends the current worksheet (of the table or plain), and opens the table's next one with its
    // header row.
    void end_sheet();
    void new_sheet();

    // The shared index of a text as xlsx_cell_text gives it (in `cell`), or -1 when the table is full
    // or the text too long.
    int intern() {
        const auto found = shared.find(cell);
        if (found != shared.end()) return found->second;
        if (shared.size() >= SHARED_MAX_COUNT || cell.size() > SHARED_MAX_TEXT ||
            shared_xml.size() + cell.size() > SHARED_MAX_BYTES)
            return -1;
        // A text written with escapes (_xHHHH_) stands in its cell: some readers decode them in
        // cells but only partly in the shared strings.
        if (cell.find('\r') != std::string::npos || cell.find("_x") != std::string::npos) return -1;
        const int index = static_cast<int>(shared.size());
        shared.emplace(cell, index);
        shared_xml += "<si>";
        append_t(shared_xml, cell);
        shared_xml += "</si>";
        return index;
    }

    // Appends a text cell of format `style`: blank when empty, shared when `share` and it fits the
    // table, else inline. `ref` is the cell's reference attribute (' r="D5"'), or empty when the cell
    // follows the one before.
    void append_text(std::string& out, const QString& text, int style, bool share,
                     std::string_view ref = {}) {
        char attrs[48];
        std::size_t size = ref.copy(attrs, 24);
        std::memcpy(attrs + size, " s=\"", 4);
        size += 4;
        size = std::size_t(std::to_chars(attrs + size, attrs + sizeof attrs - 1, style).ptr - attrs);
        attrs[size++] = '"';
        const std::string_view a(attrs, size);
        if (text.isEmpty()) {
            out += "<c";
            out += a;
            out += "/>";
            return;
        }
        int index = -1;
        if (share) {
            Recent& slot = recent[(reinterpret_cast<std::uintptr_t>(text.constData()) >> 4) % RECENT_SLOTS];
            if (slot.text.isSharedWith(text)) {
                index = slot.index;
            } else {
                xlsx_cell_text(text, scratch, cell);
                index = cell.empty() ? -1 : intern();
                slot.text = text;
                slot.index = index;
                if (index < 0) {
                    append_inline_prepared(out, a);
                    return;
                }
            }
        }
        if (index >= 0) {
            ++shared_uses;
            out += "<c t=\"s\"";
            out += a;
            out += "><v>";
            char digits[12];
            out.append(digits, std::to_chars(digits, digits + sizeof digits, index).ptr);
            out += "</v></c>";
            return;
        }
        if (plain_ascii(text)) {
            out += "<c t=\"inlineStr\"";
            out += a;
            out += "><is><t>";
            const QChar* units = text.constData();
            const std::size_t at = out.size();
            out.resize(at + static_cast<std::size_t>(text.size()));
            for (int i = 0; i < text.size(); ++i)
                out[at + static_cast<std::size_t>(i)] = static_cast<char>(units[i].unicode());
            out += "</t></is></c>";
            return;
        }
        xlsx_cell_text(text, scratch, cell);
        append_inline_prepared(out, a);
    }

    // An inline cell of the text in `cell`; blank when nothing is left of it. `attrs` are the cell's
    // reference and format attributes.
    void append_inline_prepared(std::string& out, std::string_view attrs) {
        if (cell.empty()) {
            out += "<c";
            out += attrs;
            out += "/>";
            return;
        }
        out += "<c t=\"inlineStr\"";
        out += attrs;
        out += "><is>";
        append_t(out, cell);
        out += "</is></c>";
    }
};

namespace {

// The head of a result worksheet, before its rows: the range it covers, the frozen header row, the
// widths.
std::string sheet_head(bool first, int last_row, const TableColumns& columns,
                       const std::string& last_column) {
    std::string head = WORKSHEET_START;
    head += "<dimension ref=\"A1:";
    head += last_column;
    head += std::to_string(last_row);
    head += "\"/><sheetViews><sheetView ";
    if (first) head += "tabSelected=\"1\" ";
    head +=
        "workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" "
        "state=\"frozen\"/><selection pane=\"bottomLeft\"/></sheetView></sheetViews>";
    std::vector<double> widths;
    for (const TableColumn& column : columns)
        widths.push_back(column.width);
    append_cols(head, widths.data(), int(widths.size()));
    return head;
}

std::string sheet_tail(int last_row, const std::string& last_column) {
    std::string tail = "</sheetData><autoFilter ref=\"A1:";
    tail += last_column;
    tail += std::to_string(last_row);
    tail +=
        "\"/><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
        "footer=\"0.3\"/></worksheet>";
    return tail;
}

// `name` as a sheet name that spreadsheet programs open without a repair (another workbook's, which
// another program may have written without their rules): none of : \ / ? * [ ] or a control
// character (each becomes "_"), no apostrophe at either end, at most 31 characters, not empty
// ("Sheet" and its number), none of `taken` in any case (" (2)", " (3)" … added; `suffixes` holds
// the next number to try for each name, so that a workbook of many equal names takes no longer).
QString sheet_name(const QString& name, int number, const QSet<QString>& taken,
                   QHash<QString, int>& suffixes) {
    constexpr int MAX_SHEET_NAME = 31;
    QString base = name;
    for (QChar& c : base) {
        if (c.unicode() < 0x20 || QStringLiteral(":\\/?*[]").contains(c)) c = QLatin1Char('_');
    }
    if (base.startsWith(QLatin1Char('\''))) base[0] = QLatin1Char('_');
    if (base.endsWith(QLatin1Char('\''))) base[base.size() - 1] = QLatin1Char('_');
    if (base.isEmpty()) base = QStringLiteral("Sheet%1").arg(number);
    int& next = suffixes[base.toCaseFolded()];
    for (int n = std::max(next, 1);; ++n) {
        const QString suffix = n == 1 ? QString() : QStringLiteral(" (%1)").arg(n);
        int keep = std::min<int>(base.size(), MAX_SHEET_NAME - suffix.size());
        if (keep > 0 && keep < base.size() && base.at(keep).isLowSurrogate()) --keep;
        const QString out = base.left(keep) + suffix;
        if (!taken.contains(out.toCaseFolded())) {
            next = n + 1;
            return out;
        }
    }
}

// The head of a plain sheet: the range it covers.
std::string plain_sheet_head(bool first, qint64 rows, int columns) {
    std::string head = WORKSHEET_START;
    head += "<dimension ref=\"A1";
    if (rows > 0 && columns > 0) {
        head += ":";
        head += column_letters(columns);
        head += std::to_string(rows);
    }
    head += "\"/><sheetViews><sheetView ";
    if (first) head += "tabSelected=\"1\" ";
    head += "workbookViewId=\"0\"/></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
    return head;
}

std::string xml_attribute(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

const char STYLES[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<numFmts count=\"4\"><numFmt numFmtId=\"164\" formatCode=\"0.0%\"/>"
    "<numFmt numFmtId=\"165\" formatCode=\"yyyy\\-mm\\-dd\"/>"
    "<numFmt numFmtId=\"166\" formatCode=\"yyyy\\-mm\\-dd\\ hh:mm:ss\"/>"
    "<numFmt numFmtId=\"167\" formatCode=\"hh:mm:ss\"/></numFmts>"
    "<fonts count=\"3\">"
    "<font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
    "<font><b/><sz val=\"11\"/><color rgb=\"FFFFFFFF\"/><name val=\"Microsoft YaHei\"/><family "
    "val=\"2\"/></font>"
    "<font><b/><sz val=\"11\"/><name val=\"Microsoft YaHei\"/><family val=\"2\"/></font>"
    "</fonts>"
    "<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill>"
    "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FF2563EB\"/><bgColor "
    "indexed=\"64\"/></patternFill></fill>"
    "</fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"9\">"
    "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"49\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"2\" borderId=\"0\" xfId=\"0\" applyFont=\"1\" applyFill=\"1\"/>"
    "<xf numFmtId=\"0\" fontId=\"2\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
    "<xf numFmtId=\"3\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"165\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"166\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"167\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
    "</cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "<dxfs count=\"0\"/><tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium9\" "
    "defaultPivotStyle=\"PivotStyleLight16\"/></styleSheet>";

const char ROOT_RELS[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
    "Target=\"docProps/core.xml\"/>"
    "<Relationship Id=\"rId3\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties\" "
    "Target=\"docProps/app.xml\"/></Relationships>";

std::string core_properties() {
    // "2026-12-16T09:24:55Z"
    const std::string stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<cp:coreProperties "
        "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
        "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
        "<dcterms:created xsi:type=\"dcterms:W3CDTF\">";
    xml += stamp;
    xml += "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">";
    xml += stamp;
    xml += "</dcterms:modified></cp:coreProperties>";
    return xml;
}

std::string app_properties(const std::vector<std::string>& names) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
        "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
        "<Application>Trellion</Application><DocSecurity>0</DocSecurity>"
        "<ScaleCrop>false</ScaleCrop><HeadingPairs><vt:vector size=\"2\" baseType=\"variant\">"
        "<vt:variant><vt:lpstr>Worksheets</vt:lpstr></vt:variant><vt:variant><vt:i4>";
    xml += std::to_string(names.size());
    xml += "</vt:i4></vt:variant></vt:vector></HeadingPairs><TitlesOfParts><vt:vector size=\"";
    xml += std::to_string(names.size());
    xml += "\" baseType=\"lpstr\">";
    for (const std::string& name : names)
        xml += "<vt:lpstr>" + xml_attribute(name) + "</vt:lpstr>";
    xml +=
        "</vt:vector></TitlesOfParts><LinksUpToDate>false</LinksUpToDate><SharedDoc>false</SharedDoc>"
        "<HyperlinksChanged>false</HyperlinksChanged><AppVersion>12.0000</AppVersion></Properties>";
    return xml;
}

// The parts' types. Every ".xml" part not named otherwise is a worksheet, so the list is complete before
// the number of sheets is known and can open the package, where file-type detection looks for it.
const char CONTENT_TYPES[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "<Override PartName=\"/docProps/app.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
    "<Override PartName=\"/docProps/core.xml\" "
    "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
    "<Override PartName=\"/xl/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/sharedStrings.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
    "</Types>";

std::string workbook_rels(std::size_t sheets) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (std::size_t i = 1; i <= sheets; ++i) {
        xml += "<Relationship Id=\"rId" + std::to_string(i) +
               "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
               "Target=\"worksheets/sheet" +
               std::to_string(i) + ".xml\"/>";
    }
    const std::string styles = std::to_string(sheets + 1);
    const std::string shared = std::to_string(sheets + 2);
    xml += "<Relationship Id=\"rId" + styles +
           "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
           "Target=\"styles.xml\"/>";
    xml += "<Relationship Id=\"rId" + shared +
           "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
           "Target=\"sharedStrings.xml\"/></Relationships>";
    return xml;
}

// The workbook: its sheets in order, and each result sheet's filter range as the hidden name that
// spreadsheet programs keep for it.
std::string workbook(const std::vector<std::string>& names, const std::vector<int>& filter_rows,
                     const std::string& last_column) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<workbookPr/><bookViews><workbookView xWindow=\"240\" "
        "yWindow=\"15\" windowWidth=\"16095\" windowHeight=\"9660\"/></bookViews><sheets>";
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        xml +=
            "<sheet name=\"" + xml_attribute(names[i]) + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    }
    xml += "</sheets>";
    if (!filter_rows.empty()) {
        xml += "<definedNames>";
        for (std::size_t i = 0; i < filter_rows.size(); ++i) {
            xml += "<definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"" + std::to_string(i) +
                   "\" hidden=\"1\">" + xml_attribute("'" + names[i] + "'!$A$1:$") + last_column + "$" +
                   std::to_string(filter_rows[i]) + "</definedName>";
        }
        xml += "</definedNames>";
    }
    xml += "<calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/></workbook>";
    return xml;
}

}  // namespace

XlsxBook::XlsxBook(platform::File& file, const QString& shown, const QString& sheet_name,
                   TableColumns columns, int sheet_data_rows)
    : book_(new Book) {
    Book& book = *book_;
    book.sheet_name = sheet_name.toStdString();
    book.columns = std::move(columns);
    for (const TableColumn& column : book.columns)
        repeats_.push_back(column.repeats ? 1 : 0);
    book.last_column = column_letters(qMax(1, int(book.columns.size())));
    book.sheet_data_rows =
        sheet_data_rows > 0 && sheet_data_rows < SHEET_DATA_ROWS ? sheet_data_rows : SHEET_DATA_ROWS;
    book.start(file, shown);
    book.new_sheet();
}

XlsxBook::XlsxBook(platform::File& file, const QString& shown) : book_(new Book) {
    book_->plain = true;
    book_->start(file, shown);
}

void XlsxBook::Book::start(platform::File& file, const QString& shown) {
    zip = std::make_unique<ZipStream>(file, shown);
    // The parts that do not depend on the rows come first.
    zip->add("[Content_Types].xml", CONTENT_TYPES);
    zip->add("_rels/.rels", ROOT_RELS);
    zip->add("docProps/core.xml", core_properties());
    zip->add("xl/styles.xml", STYLES);
}

XlsxBook::~XlsxBook() = default;

int XlsxBook::sheet_no() const noexcept {
    return book_ ? book_->sheet_no : 0;
}

void XlsxBook::Book::end_sheet() {
    Book& book = *this;
    if (book.plain) {
        book.zip->piece() +=
            "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
            "header=\"0.3\" footer=\"0.3\"/></worksheet>";
        book.zip->end(plain_sheet_head(book.sheet_no == 1, book.plain_rows, book.plain_columns));
        book.sheet_open = false;
        return;
    }
    const int last_row = book.sheet_rows + 1;
    book.zip->piece() += sheet_tail(last_row, book.last_column);
    book.zip->end(sheet_head(book.sheet_no == 1, last_row, book.columns, book.last_column));
    book.sheet_open = false;
    book.filter_rows.push_back(last_row);
}

void XlsxBook::Book::new_sheet() {
    Book& book = *this;
    if (book.sheet_open) book.end_sheet();
    ++book.sheet_no;
    book.sheet_rows = 0;
    std::string name = book.sheet_name;
    if (book.sheet_no > 1) name += std::to_string(book.sheet_no);
    book.names.push_back(name);
    const std::string member = "xl/worksheets/sheet" + std::to_string(book.sheet_no) + ".xml";
    book.zip->begin(member.c_str(), SHEET_HEAD_ROOM);
    book.sheet_open = true;
    std::string& out = book.zip->piece();
    out += "<sheetData><row r=\"1\">";
    for (const TableColumn& column : book.columns)
        book.append_text(out, column.header, STYLE_HEADER, true);
    out += "</row>";
}

void XlsxBook::begin_row() {
    Book& book = *book_;
    if (book.sheet_rows >= book.sheet_data_rows) book.new_sheet();
    std::string& out = book.zip->piece();
    out += "<row r=\"";
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, book.sheet_rows + 2).ptr);
    out += "\">";
    out_ = &out;
    column_ = 0;
}

void XlsxBook::put_text(const QString& value, bool share) {
    Book& book = *book_;
    const std::string_view reference(reference_, reference_size_);
    reference_size_ = 0;
    book.append_text(*out_, value, book.plain ? STYLE_PLAIN : STYLE_TEXT, share, reference);
}

void XlsxBook::number(double value) {
    ++column_;
    std::string& out = *out_;
    out += "<c";
    take_reference(out);
    out += "><v>";
    append_number(out, value);
    out += "</v></c>";
}

void XlsxBook::begin_sheet(const QString& name) {
    Book& book = *book_;
    if (!book.plain) throw AppError(QStringLiteral("写入 XLSX 结果文件失败：结果表不能另起工作表。"));
    if (book.sheet_open) book.end_sheet();
    ++book.sheet_no;
    book.plain_rows = 0;
    book.plain_columns = 0;
    const QString fitted = sheet_name(name, book.sheet_no, book.folded_names, book.name_suffixes);
    book.folded_names.insert(fitted.toCaseFolded());
    book.names.push_back(fitted.toStdString());
    const std::string member = "xl/worksheets/sheet" + std::to_string(book.sheet_no) + ".xml";
    book.zip->begin(member.c_str(), SHEET_HEAD_ROOM);
    book.sheet_open = true;
    book.zip->piece() += "<sheetData>";
}

void XlsxBook::begin_row(qint64 row_no) {
    std::string& out = book_->zip->piece();
    out += "<row r=\"";
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, row_no).ptr);
    out += "\">";
    out_ = &out;
    column_ = 0;
    row_no_ = row_no;
    reference_size_ = 0;
}

void XlsxBook::at(int column) {
    if (column == int(column_) + 1) return;
    // ' r="AB12"'
    char letters[8];
    int n = 0;
    for (int c = column; c > 0 && n < 8; c = (c - 1) / 26)
        letters[n++] = char('A' + (c - 1) % 26);
    char* p = reference_;
    for (const char c : {' ', 'r', '=', '"'})
        *p++ = c;
    while (n > 0)
        *p++ = letters[--n];
    p = std::to_chars(p, reference_ + sizeof reference_ - 1, row_no_).ptr;
    *p++ = '"';
    reference_size_ = std::size_t(p - reference_);
    column_ = std::size_t(column - 1);
}

void XlsxBook::boolean(bool value) {
    ++column_;
    std::string& out = *out_;
    out += "<c";
    take_reference(out);
    out += value ? " t=\"b\"><v>1</v></c>" : " t=\"b\"><v>0</v></c>";
}

void XlsxBook::date(double serial) {
    ++column_;
    const int style = serial == std::floor(serial) ? STYLE_DATE
                      : serial >= 0 && serial < 1  ? STYLE_TIME
                                                   : STYLE_DATE_TIME;
    std::string& out = *out_;
    out += "<c";
    take_reference(out);
    out += " s=\"";
    out += char('0' + style);
    out += "\"><v>";
    append_number(out, serial);
    out += "</v></c>";
}

void XlsxBook::end_row() {
    Book& book = *book_;
    *out_ += "</row>";
    if (book.plain) {
        book.plain_rows = row_no_;
        book.plain_columns = std::max(book.plain_columns, int(column_));
    }
    ++book.sheet_rows;
    out_ = nullptr;
    book.zip->piece_done();
}

void XlsxBook::add_sheet(const char* name, const QVector<SummaryRow>& rows) {
    if (!book_) throw AppError(QStringLiteral("写入 XLSX 结果文件失败：工作簿已关闭。"));
    Book& book = *book_;
    static constexpr double WIDTHS[] = {22, 26, 12, 10};
    std::string xml = WORKSHEET_START;
    xml += "<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>";
    append_cols(xml, WIDTHS, 4);
    xml += "<sheetData>";
    for (int r = 0; r < rows.size(); ++r) {
        if (rows[r].isEmpty()) continue;
        xml += "<row r=\"" + std::to_string(r + 1) + "\">";
        for (const SummaryCell& cell : rows[r]) {
            switch (cell.kind) {
                case SummaryCell::Kind::Count:
                case SummaryCell::Kind::Share:
                    xml += cell.kind == SummaryCell::Kind::Count ? "<c s=\"4\"><v>" : "<c s=\"5\"><v>";
                    append_number(xml, cell.number);
                    xml += "</v></c>";
                    break;
                default: {
                    const int style = cell.kind == SummaryCell::Kind::Title     ? STYLE_TITLE
                                      : cell.kind == SummaryCell::Kind::Caption ? STYLE_HEADER
                                                                                : STYLE_TEXT;
                    book.append_text(xml, cell.text, style, true);
                    break;
                }
            }
        }
        xml += "</row>";
    }
    xml +=
        "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
        "footer=\"0.3\"/></worksheet>";
    book.names.emplace_back(name);
    book.extra_sheets.push_back(std::move(xml));
}

void XlsxBook::close() {
    if (!book_) throw AppError(QStringLiteral("写入 XLSX 结果文件失败：工作簿已关闭。"));
    Book& book = *book_;
    {
        ZipStream& zip = *book.zip;
        // A book of plain sheets has one at least.
        if (book.plain && book.sheet_no == 0) begin_sheet(QStringLiteral("Sheet1"));
        if (book.sheet_open) book.end_sheet();
        for (std::size_t i = 0; i < book.extra_sheets.size(); ++i) {
            const std::string member =
                "xl/worksheets/sheet" + std::to_string(book.sheet_no + 1 + int(i)) + ".xml";
            zip.add(member.c_str(), book.extra_sheets[i]);
        }
        zip.begin("xl/sharedStrings.xml");
        std::string& sst = zip.piece();
        sst +=
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"";
        sst += std::to_string(book.shared_uses);
        sst += "\" uniqueCount=\"";
        sst += std::to_string(book.shared.size());
        sst += "\">";
        sst += book.shared_xml;
        sst += "</sst>";
        zip.end();
        zip.add("xl/workbook.xml", workbook(book.names, book.filter_rows, book.last_column));
        zip.add("xl/_rels/workbook.xml.rels", workbook_rels(book.names.size()));
        zip.add("docProps/app.xml", app_properties(book.names));
        zip.close();
    }
    book_.reset();
}
