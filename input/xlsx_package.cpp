/*
 * Turns the package parts of an XLSX file into the sheet list, date system, date styles and shared
 * strings that a sheet reader needs. Relationships lead the way: the root ones name the workbook
 * part, and the workbook's own ones turn sheet ids into archive entries and locate the styles and
 * shared strings. Those small parts are parsed whole by event-driven parsers whose results are
 * read from their fields afterwards. The shared strings are only located there;
 * SharedStringsReader streams them later, one segment at a time, into SharedStrings. Texts are
 * found by position, so each <si> must add exactly one text, even an empty one.
 */
#include "input/xlsx_package.h"

#include "base/utf8.h"
#include "input/date_format.h"
#include "input/xml_parser.h"
#include "input/xml_tokenizer.h"

#include <QHash>
#include <QStringList>

#include <cstring>
#include <memory>
#include <string>

namespace {

int hex_value(ushort c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Keeps the trailing slash so that a relative target can be appended directly: "xl/workbook.xml"
// gives "xl/", and a part at the root gives an empty string.
QString folder_of(const QString& part) {
    const int slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash + 1);
}

// The part a relationship target points at: absolute from the package root when it starts with
// "/", else relative to the folder of the part that holds the relationship.
QString resolve_target(const QString& source_part, const QString& target) {
    const QString joined = target.startsWith(QLatin1Char('/')) ? target : folder_of(source_part) + target;
    QStringList out;
    // For source "xl/workbook.xml", the target "../a/b.xml" is joined to "xl/../a/b.xml" and comes
    // out as "a/b.xml". Empty segments are dropped, so the result never starts with a slash,
    // whichever form the target had.
    for (const QString& segment : joined.split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String(".")) continue;
        if (segment == QLatin1String("..")) {
            // A ".." at the root has nothing to remove and is ignored, so a path cannot climb
            // above the package root.
            if (!out.isEmpty()) out.removeLast();
            continue;
        }
        out << segment;
    }
    return out.join(QLatin1Char('/'));
}

// Relationships sit in a "_rels" folder beside their part: "xl/workbook.xml" gives
// "xl/_rels/workbook.xml.rels".
QString rels_part_of(const QString& part) {
    const int slash = part.lastIndexOf(QLatin1Char('/'));
    return folder_of(part) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

struct Relationship {
    QString type;
    QString part;
};

class RelationshipsParser : public XmlParser {
public:
    RelationshipsParser(const QString& rels_part, QString source_part)
        : XmlParser(rels_part), source_part_(std::move(source_part)) {}
    QHash<QString, Relationship> by_id;
    // Returns the first match in document order, or an empty string. Only the end of the type is
    // compared, because the URI before it differs between the transitional and strict forms of the
    // format.
    QString first_of_type(const char* suffix) const {
        for (const auto& [id, type, part] : ordered_) {
            if (type.endsWith(QLatin1String(suffix))) return part;
        }
        return QString();
    }

protected:
    void on_start(const char* name, const char** attributes) override {
        if (std::strcmp(name, "Relationship") != 0) return;
        const char* id = attribute(attributes, "Id");
        const char* type = attribute(attributes, "Type");
        const char* target = attribute(attributes, "Target");
        const char* mode = attribute(attributes, "TargetMode");
        // An external target is no entry of the archive, so it is left out of both lookups; a
        // sheet that refers to one is later reported as having no data.
        if (!id || !type || !target || (mode && std::strcmp(mode, "External") == 0)) return;
        Relationship r{QString::fromUtf8(type), resolve_target(source_part_, QString::fromUtf8(target))};
        by_id.insert(QString::fromUtf8(id), r);
        ordered_.push_back({QString::fromUtf8(id), r.type, r.part});
    }
    void on_end(const char*) override {}
    void on_text(const char*, int) override {}

private:
    struct Entry {
        QString id, type, part;
    };
    QString source_part_;
    // Document order, which the hash does not keep; first_of_type() depends on it.
    std::vector<Entry> ordered_;
};

class WorkbookParser : public XmlParser {
public:
    explicit WorkbookParser(const QString& part) : XmlParser(part) {}
    struct Sheet {
        QString name, rel_id;
    };
    std::vector<Sheet> sheets;
    bool date1904 = false;

protected:
    void on_start(const char* name, const char** attributes) override {
        if (std::strcmp(name, "workbookPr") == 0) {
            const char* v = attribute(attributes, "date1904");
            date1904 = v && (std::strcmp(v, "1") == 0 || std::strcmp(v, "true") == 0);
        } else if (std::strcmp(name, "sheet") == 0) {
            const char* sheet_name = attribute(attributes, "name");
            const char* id = attribute(attributes, "id");  // r:id
            sheets.push_back(
                {QString::fromUtf8(sheet_name ? sheet_name : ""), QString::fromUtf8(id ? id : "")});
        }
    }
    void on_end(const char*) override {}
    void on_text(const char*, int) override {}
};

// Builds date_styles with one entry per <xf> of <cellXfs>, in order, because cells name their
// style by that index. Custom formats are looked up as each <xf> arrives, so this relies on
// <numFmts> coming before <cellXfs>, as the format's schema orders them.
class StylesParser : public XmlParser {
public:
    explicit StylesParser(const QString& part) : XmlParser(part) {}
    std::vector<bool> date_styles;

protected:
    void on_start(const char* name, const char** attributes) override {
        // Counted before the names are compared, so depth_ is the depth of the element itself;
        // on_end() lowers it last for the same reason.
        ++depth_;
        if (std::strcmp(name, "numFmts") == 0) {
            num_fmts_depth_ = depth_;
        } else if (std::strcmp(name, "cellXfs") == 0) {
            cell_xfs_depth_ = depth_;
        } else if (std::strcmp(name, "numFmt") == 0 && depth_ == num_fmts_depth_ + 1 && num_fmts_depth_ > 0) {
            const char* id = attribute(attributes, "numFmtId");
            const char* code = attribute(attributes, "formatCode");
            if (id && code) custom_.insert(std::atoi(id), is_date_format_code(QString::fromUtf8(code)));
        } else if (std::strcmp(name, "xf") == 0 && depth_ == cell_xfs_depth_ + 1 && cell_xfs_depth_ > 0) {
            const char* id_text = attribute(attributes, "numFmtId");
            // An <xf> without a format id counts as format 0. It still gets its entry below, since
            // skipping it would shift the index of each later style.
            const int id = id_text ? std::atoi(id_text) : 0;
            const auto custom = custom_.constFind(id);
            // A format code defined in the workbook takes precedence over the built-in meaning of
            // the same id.
            date_styles.push_back(custom != custom_.cend() ? *custom : is_date_format_id(id));
        }
    }
    void on_end(const char* name) override {
        if (std::strcmp(name, "numFmts") == 0) num_fmts_depth_ = 0;
        if (std::strcmp(name, "cellXfs") == 0) cell_xfs_depth_ = 0;
        --depth_;
    }
    void on_text(const char*, int) override {}

private:
    QHash<int, bool> custom_;  // number format id -> is a date format
    int depth_ = 0;
    // Depth of the open container, 0 when outside it. Only direct children count: with <cellXfs>
    // at depth 2, an <xf> must be at depth 3. This keeps out elements of the same name elsewhere,
    // such as the <xf> of <cellStyleXfs> or the <numFmt> of <dxfs>.
    int num_fmts_depth_ = 0;
    int cell_xfs_depth_ = 0;
};

// Callers first check that the archive contains the part, so that a missing one gets their own
// message or default.
void parse_part(ZipArchive& archive, XmlParser& parser, const QString& part, qint64 cap,
                const CancelFlag* cancel) {
    auto entry = archive.open(part, cap);
    parser.parse_all(*entry, cancel);
}

// Adds the text `utf8` of one <si>, its _xHHHH_ escapes decoded.
void add_shared_string(SharedStrings& strings, const std::string& utf8, QString& scratch) {
    // Most texts are whole UTF-8 without an escape: decoded straight into the table. The rest as
    // QString decodes them (a leading byte-order mark dropped, a bad sequence replaced).
    const bool plain = utf8.find("_x") == std::string::npos &&
                       !(utf8.size() >= 3 && utf8.compare(0, 3, "\xEF\xBB\xBF") == 0);
    // On false the table is unchanged, so falling through to the slower path still adds the text
    // just once.
    if (plain && strings.add_utf8(utf8.data(), utf8.size())) return;
    scratch = QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size()));
    decode_xml_escapes(scratch);
    strings.add(scratch.constData(), scratch.size());
}

}  // namespace

// At most one segment is open, and it is the last: segments_.size() is either sealed_ or sealed_ +
// 1. Equal sizes mean that no segment is open and a new one is needed.
SharedStrings::Segment& SharedStrings::open_segment() {
    if (segments_.size() == sealed_) {
        segments_.push_back(std::make_unique<Segment>());
        segments_.back()->ends.reserve(SEGMENT);
    }
    return *segments_.back();
}

void SharedStrings::check_cap(qint64 units) const {
    // Each UTF-16 unit takes two bytes, so 536,870,912 units are exactly 1 GiB and still pass; one
    // more is refused.
    if ((text_units_ + units) * 2 > XLSX_SHARED_TEXT_BYTES) {
        throw AppError(QStringLiteral("工作簿的共享字符串合计超过 1 GiB 的上限，已拒绝读取。"));
    }
}

// Call only once the text is in the buffer, since its end is taken from the buffer's current size.
// Adding "ab", "" and "c" to a new segment records the ends 2, 2 and 3, so the empty text has size
// 0.
void SharedStrings::end_text(Segment& segment, int units) {
    segment.ends.push_back(static_cast<quint32>(segment.text.size()));
    text_units_ += units;
    ++count_;
    if (segment.ends.size() == static_cast<size_t>(SEGMENT)) {
        // Squeezing can move the buffer, so it has to happen before the segment counts as sealed;
        // from then on another thread may hold pointers into it.
        segment.text.squeeze();
        ++sealed_;
    }
}

void SharedStrings::add(const QChar* chars, int count) {
    // Checked before anything is changed, so a throw leaves the table as it was.
    check_cap(count);
    Segment& segment = open_segment();
    segment.text.append(chars, count);
    end_text(segment, count);
}

// Decodes straight into the tail of the segment's buffer: the buffer grows by the worst case and
// is then cut to what was produced. For the two bytes of "é" at start 10 it grows to 12 and is cut
// back to 11.
bool SharedStrings::add_utf8(const char* utf8, size_t size) {
    Segment& segment = open_segment();
    const int start = segment.text.size();
    segment.text.resize(start + static_cast<int>(size));  // UTF-16 takes no more units than bytes
    const DecodedText decoded = utf8_decode(reinterpret_cast<const unsigned char*>(utf8), size,
                                            reinterpret_cast<ushort*>(segment.text.data() + start));
    const int units = static_cast<int>(decoded.produced);
    // When decoding stopped early, this cuts back to `start`, which removes the partial text
    // before false is returned.
    segment.text.resize(start + (decoded.used == size ? units : 0));
    if (decoded.used != size) return false;
    try {
        // The number of units is known only after decoding, so the cap is checked late and the
        // text must be taken out again if it throws.
        check_cap(units);
    } catch (...) {
        segment.text.resize(start);
        throw;
    }
    end_text(segment, units);
    return true;
}

// Seals a partly filled last segment. After 5000 texts that is the second one, with 904 texts;
// after exactly 4096 end_text() has already sealed the only one and nothing is left to do. A
// second call has no effect.
void SharedStrings::seal() {
    if (segments_.size() > sealed_) {
        segments_.back()->text.squeeze();
        ++sealed_;
    }
}

// <sst><si> holds either <t> or rich-text runs <r><t>; phonetic runs <rPh> are not part of the text.
// The full parser's reading, for what the tokenizer leaves to it (another encoding than UTF-8, a
// DOCTYPE to refuse): parse_some() stops after each segment.
struct SharedStringsReader::Parser : XmlParser {
    Parser(const QString& part, SharedStrings& strings) : XmlParser(part), strings_(strings) {}

    void on_start(const char* name, const char**) override {
        if (std::strcmp(name, "si") == 0) {
            in_si_ = true;
            // Cleared per <si> and not per <t>, so the texts of several rich-text runs are joined
            // into one.
            text_.clear();
        } else if (std::strcmp(name, "rPh") == 0) {
            ++phonetic_;
        } else if (std::strcmp(name, "t") == 0 && in_si_ && phonetic_ == 0) {
            collecting_ = true;
        }
    }
    void on_end(const char* name) override {
        if (std::strcmp(name, "t") == 0) {
            collecting_ = false;
        } else if (std::strcmp(name, "rPh") == 0) {
            --phonetic_;
        } else if (std::strcmp(name, "si") == 0 && in_si_) {
            in_si_ = false;
            add_shared_string(strings_, text_, scratch_);
            // Stops the parse on a segment boundary, so that read_segment() returns after each
            // full segment, as it does with the tokenizer.
            if (strings_.count() % SharedStrings::SEGMENT == 0) suspend();
        }
    }
    void on_text(const char* text, int length) override {
        if (collecting_) text_.append(text, static_cast<size_t>(length));
    }

    SharedStrings& strings_;
    // UTF-8 bytes gathered for the current <si>, decoded only once it closes, so it does not
    // matter where on_text() splits the text.
    std::string text_;
    QString scratch_;
    bool in_si_ = false;
    bool collecting_ = false;
    // Depth of open <rPh> elements; a <t> counts only while this is 0.
    int phonetic_ = 0;
};

SharedStringsReader::SharedStringsReader(ZipArchive& archive, QString part, std::function<void()> between)
    : archive_(archive), part_(std::move(part)), between_(std::move(between)) {
    // With no part there is nothing to read: read_all() returns at once, without opening an entry
    // or calling `between_`.
    done_ = part_.isEmpty();
}

// Defined here because the header only declares Parser and XmlTokenizer, and unique_ptr needs the
// complete types to delete them.
SharedStringsReader::~SharedStringsReader() = default;

void SharedStringsReader::read_all() {
    while (!done_)
        read_segment();
}

void SharedStringsReader::open() {
    opened_ = true;
    entry_ = archive_.open(part_, XLSX_SHEET_BYTES);
    tokens_ = std::make_unique<XmlTokenizer>(*entry_, part_, XML_TOKEN_BYTES);
    if (!tokens_->readable()) {
        tokens_.reset();
        // Opened afresh so that the full parser starts at the first byte, whatever the tokenizer
        // took from the old entry. The tokenizer was built on that entry and so is dropped first.
        entry_ = archive_.open(part_, XLSX_SHEET_BYTES);
        parser_ = std::make_unique<Parser>(part_, strings_);
    }
}

// Reads the table's next segment of texts (or its rest), then calls `between_`.
void SharedStringsReader::read_segment() {
    if (!opened_) open();
    if (parser_) {
        // parse_some() returns true when the parser suspended itself with more to come, and false
        // at the end of the part.
        if (!parser_->parse_some(*entry_)) done_ = true;
    } else {
        try {
            // Each call starts on a multiple of SEGMENT, so reaching the target seals exactly one
            // segment. A table of 4096 texts takes two calls: the second adds nothing and meets
            // the end.
            const qint64 target = strings_.count() + SharedStrings::SEGMENT;
            while (!done_ && strings_.count() < target) {
                switch (tokens_->next()) {
                    case XmlTokenizer::Kind::Start:
                        // These element rules mirror those of Parser and must change together with
                        // them, or the same table would give different texts depending on which
                        // one reads it.
                        if (is_name(tokens_->name(), "si")) {
                            in_si_ = true;
                            text_.clear();
                        } else if (is_name(tokens_->name(), "rPh")) {
                            ++phonetic_;
                        } else if (is_name(tokens_->name(), "t") && in_si_ && phonetic_ == 0) {
                            collecting_ = true;
                        }
                        break;
                    case XmlTokenizer::Kind::End:
                        if (is_name(tokens_->name(), "t")) {
                            collecting_ = false;
                        } else if (is_name(tokens_->name(), "rPh")) {
                            --phonetic_;
                        } else if (is_name(tokens_->name(), "si") && in_si_) {
                            in_si_ = false;
                            add_shared_string(strings_, text_, utf16_);
                        }
                        break;
                    case XmlTokenizer::Kind::Text:
                        if (collecting_) tokens_->append_text(text_);
                        break;
                    case XmlTokenizer::Kind::Eof:
                        done_ = true;
                        break;
                }
            }
        } catch (const XmlTokenizer::Malformed&) {
            tokens_.reset();
            entry_.reset();
            // Gets the archive and the part name, not the half-read entry, to raise the full
            // parser's error for this part.
            throw_xml_verdict(archive_, part_, XLSX_SHEET_BYTES, nullptr);
        }
    }
    if (done_) {
        // The table is read whole only once its checksum is found right.
        entry_->read_to_end();
        tokens_.reset();
        parser_.reset();
        entry_.reset();
        // Sealed before `between_` runs, so that the last callback already sees the final, short
        // segment, and only after the checksum has been verified.
        strings_.seal();
    }
    if (between_) between_();
}

// Works in one pass from left to right and does not scan decoded characters again. So
// "_x005F_x000D_" becomes the literal text "_x000D_": the first escape yields "_", and the search
// resumes behind it, where no "_x" is left.
void decode_xml_escapes(QString& text) {
    int i = text.indexOf(QLatin1String("_x"));
    if (i < 0) return;
    QString out;
    out.reserve(text.size());
    int copied = 0;
    while (i >= 0) {
        // Exactly four hexadecimal digits between "_x" and "_".
        bool ok = i + 7 <= text.size() && text[i + 6] == QLatin1Char('_');
        ushort code = 0;
        // Stops at the first character that is no hexadecimal digit; the value in `code` is then
        // meaningless and is not used.
        for (int k = 2; ok && k < 6; ++k) {
            const int digit = hex_value(text[i + k].unicode());
            ok = digit >= 0;
            code = static_cast<ushort>(code * 16 + digit);
        }
        if (!ok) {
            // Moves on by one character only, since a real escape may start inside the failed one:
            // in "_x_x000D_" the match at 0 fails and the one at 2 decodes. `copied` stays put, so
            // the failed "_x" is kept as text.
            i = text.indexOf(QLatin1String("_x"), i + 1);
            continue;
        }
        out.append(text.midRef(copied, i - copied));
        out.append(QChar(code));
        copied = i + 7;
        i = text.indexOf(QLatin1String("_x"), copied);
    }
    out.append(text.midRef(copied));
    text = out;
}

namespace {

// The workbook part, its relationships and its worksheets.
struct WorkbookParts {
    // Kept after the sheets are resolved, because load_xlsx_package() finds the styles and shared
    // strings through it.
    std::unique_ptr<RelationshipsParser> rels;
    std::vector<XlsxSheet> sheets;
    bool date1904 = false;
};

WorkbookParts load_workbook_parts(ZipArchive& archive, const CancelFlag* cancel) {
    WorkbookParts parts;
    // The usual location, kept when the root relationships are absent or name no office document.
    QString workbook_part = QStringLiteral("xl/workbook.xml");
    const QString root_rels = QStringLiteral("_rels/.rels");
    if (archive.contains(root_rels)) {
        RelationshipsParser root(root_rels, QString());
        parse_part(archive, root, root_rels, XLSX_PART_BYTES, cancel);
        const QString office = root.first_of_type("/officeDocument");
        if (!office.isEmpty()) workbook_part = office;
    }
    if (!archive.contains(workbook_part)) {
        throw AppError(
            QStringLiteral("无法打开工作簿：缺少工作簿主体（%1），文件可能已损坏或不是 XLSX 工作簿。")
                .arg(workbook_part));
    }

    WorkbookParser workbook(workbook_part);
    parse_part(archive, workbook, workbook_part, XLSX_PART_BYTES, cancel);
    parts.date1904 = workbook.date1904;

    const QString workbook_rels = rels_part_of(workbook_part);
    parts.rels = std::make_unique<RelationshipsParser>(workbook_rels, workbook_part);
    RelationshipsParser& rels = *parts.rels;
    // Without this part `by_id` stays empty, so the first sheet listed in the workbook raises the
    // error below.
    if (archive.contains(workbook_rels)) parse_part(archive, rels, workbook_rels, XLSX_PART_BYTES, cancel);

    for (const WorkbookParser::Sheet& s : workbook.sheets) {
        const auto rel = rels.by_id.constFind(s.rel_id);
        if (rel == rels.by_id.cend()) {
            throw AppError(QStringLiteral("工作簿已损坏：找不到工作表“%1”的数据。").arg(s.name));
        }
        if (!rel->type.endsWith(QLatin1String("/worksheet"))) continue;  // chart and dialog sheets
        // Checked for every worksheet up front, so that a missing one is reported before any rows
        // are read.
        if (!archive.contains(rel->part)) {
            throw AppError(
                QStringLiteral("工作簿已损坏：缺少工作表“%1”的数据（%2）。").arg(s.name, rel->part));
        }
        parts.sheets.push_back({s.name, rel->part});
    }
    return parts;
}

}  // namespace

std::vector<XlsxSheet> load_xlsx_sheets(ZipArchive& archive, const CancelFlag* cancel) {
    // Stops short of the styles and shared strings, which the sheet list does not need.
    return load_workbook_parts(archive, cancel).sheets;
}

XlsxPackage load_xlsx_package(ZipArchive& archive, const CancelFlag* cancel) {
    XlsxPackage package;
    WorkbookParts parts = load_workbook_parts(archive, cancel);
    package.sheets = std::move(parts.sheets);
    package.date1904 = parts.date1904;
    const RelationshipsParser& rels = *parts.rels;

    const QString styles_part = rels.first_of_type("/styles");
    // Styles are optional: without them date_styles stays empty, and is_date_style() answers false
    // for every index.
    if (!styles_part.isEmpty() && archive.contains(styles_part)) {
        StylesParser styles(styles_part);
        parse_part(archive, styles, styles_part, XLSX_PART_BYTES, cancel);
        package.date_styles = std::move(styles.date_styles);
    }

    const QString strings_part = rels.first_of_type("/sharedStrings");
    // A relationship to an absent part is treated as no table at all; strings_part then stays
    // empty, which SharedStringsReader takes as nothing to read.
    if (!strings_part.isEmpty() && archive.contains(strings_part)) package.strings_part = strings_part;
    return package;
}
