/*
 * Builds xlsx workbooks for tests, both well-formed ones and ones whose sheet data does not fit
 * what the archive says about it. A layout is first turned into a list of named XML parts, which
 * libzip can pack into an ordinary archive. For the special archives the same parts become raw
 * entries, whose compressed bytes, checksum and declared size are set by hand and written out
 * without any cross-check. Failed checks are reported through GoogleTest; a fatal one leaves only
 * the function it stands in, so callers carry on.
 */
#include "support/workbook_builder.h"

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <QFile>

#include <cctype>

namespace {

const QByteArray MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const QByteArray REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const QByteArray PKG_REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships";

// The type is a short name that is joined to the namespace: "styles" becomes the namespace
// followed by "/styles".
QByteArray relationship(const QByteArray& id, const QByteArray& type, const QByteArray& target) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + REL_NS + "/" + type + "\" Target=\"" + target + "\"/>";
}

}  // namespace

void write_zip(const QString& path, const Parts& parts, bool store) {
    int error = 0;
    zip_t* z = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr) << "zip_open " << error;
    for (const auto& [name, data] : parts) {
        // The final 0 leaves the buffer with the caller. libzip reads it only in zip_close, so
        // `parts` must stay alive and unchanged until then.
        zip_source_t* src = zip_source_buffer(z, data.constData(), static_cast<zip_uint64_t>(data.size()), 0);
        ASSERT_NE(src, nullptr);
        // With the overwrite flag, a later part of the same name replaces the earlier one instead
        // of failing.
        const zip_int64_t index = zip_file_add(z, name.toUtf8().constData(), src, ZIP_FL_OVERWRITE);
        ASSERT_GE(index, 0) << zip_strerror(z);
        if (store) zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    ASSERT_EQ(zip_close(z), 0) << zip_strerror(z);
}

// Texts from the layout go into the XML unescaped, so a test can supply any markup, but a plain
// `&` or `<` in a sheet name has to come already escaped.
Parts workbook_parts(const WorkbookLayout& book) {
    Parts parts;
    QByteArray types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"></Types>";
    parts.push_back({"[Content_Types].xml", types});
    parts.push_back({"_rels/.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"" + PKG_REL_NS + "\">" +
                                        relationship("rId1", "officeDocument", "xl/workbook.xml") +
                                        "</Relationships>"});
    QByteArray sheets, rels;
    for (size_t i = 0; i < book.sheets.size(); ++i) {
        // Numbers start at 1 and tie three places together: the first sheet has sheetId 1,
        // relationship rIdS1 and the part sheet1.xml. The functions below that alter a sheet find
        // it by that file name.
        const QByteArray n = QByteArray::number(static_cast<int>(i + 1));
        const SheetLayout& s = book.sheets[i];
        sheets += "<sheet name=\"" + s.name.toUtf8() + "\" sheetId=\"" + n + "\"" +
                  (s.state.isEmpty() ? QByteArray() : " state=\"" + s.state + "\"") + " r:id=\"rIdS" + n +
                  "\"/>";
        rels += relationship("rIdS" + n, "worksheet", "worksheets/sheet" + n + ".xml");
        parts.push_back(
            {"xl/worksheets/sheet" + n + ".xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"" + MAIN_NS +
                 "\" xmlns:r=\"" + REL_NS + "\">" + s.body + "</worksheet>"});
    }
    parts.push_back({"xl/workbook.xml", "<?xml version=\"1.0\"?><workbook xmlns=\"" + MAIN_NS +
                                            "\" xmlns:r=\"" + REL_NS + "\"><workbookPr " + book.workbook_pr +
                                            "/><sheets>" + sheets + "</sheets></workbook>"});
    // Without cell formats the whole styles part is left out, `number_formats` included.
    if (!book.cell_formats.isEmpty()) {
        rels += relationship("rIdStyles", "styles", "styles.xml");
        // The xf under cellStyleXfs is not a cell format: a reader that counted it along with
        // those in cellXfs would be off by one in every style index.
        parts.push_back({"xl/styles.xml", "<?xml version=\"1.0\"?><styleSheet xmlns=\"" + MAIN_NS +
                                              "\"><numFmts>" + book.number_formats +
                                              "</numFmts><cellStyleXfs><xf numFmtId=\"14\"/>"
                                              "</cellStyleXfs><cellXfs>" +
                                              book.cell_formats + "</cellXfs></styleSheet>"});
    }
    if (!book.shared_strings.isEmpty()) {
        rels += relationship("rIdStrings", "sharedStrings", "sharedStrings.xml");
        parts.push_back({"xl/sharedStrings.xml", "<?xml version=\"1.0\"?><sst xmlns=\"" + MAIN_NS + "\">" +
                                                     book.shared_strings + "</sst>"});
    }
    // Comes last because `rels` has to collect the sheets, styles and strings first.
    parts.push_back({"xl/_rels/workbook.xml.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"" +
                                                       PKG_REL_NS + "\">" + rels + "</Relationships>"});
    return parts;
}

namespace {

void put16(QByteArray& out, unsigned v) {
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>((v >> 8) & 0xFF));
}

// Low half first, so the bytes are little-endian as ZIP wants them: 0x04034b50 is written as 50 4b
// 03 04, which starts with "PK".
void put32(QByteArray& out, quint32 v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Raw deflate of `data` ending in a full flush, so the block depends on nothing before it.
QByteArray deflate_block(const QByteArray& data, int flush) {
    z_stream z{};
    // The negative window size leaves out the zlib header and trailer, which ZIP entries do not
    // have.
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound reckons with a single finishing call; the extra 64 bytes leave room for the
    // marker that a flush adds.
    QByteArray out(static_cast<int>(deflateBound(&z, static_cast<uLong>(data.size()))) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_NE(deflate(&z, flush), Z_STREAM_ERROR);
    out.resize(static_cast<int>(z.total_out));
    deflateEnd(&z);
    return out;
}

// An archive entry exactly as it will be written. Nothing compares `crc` and `declared_size` with
// what `data` inflates to, so they may disagree with it.
struct RawEntry {
    QByteArray name;
    QByteArray data;  // as stored in the archive
    unsigned method;
    quint32 crc;
    quint32 declared_size;
};

void write_raw_zip(const QString& path, const std::vector<RawEntry>& entries) {
    QByteArray out, central;
    for (const RawEntry& e : entries) {
        // Taken before the header is appended, since the central directory must point at the start
        // of the local header. A one-letter name with 5 data bytes takes 30 + 1 + 5 bytes, so the
        // next entry starts at 36.
        const quint32 offset = static_cast<quint32>(out.size());
        // Both headers share their middle fields, so one loop writes them; the central one has an
        // extra version field in front and more fields before the name. The order of the calls is
        // the file format.
        for (QByteArray* h : {&out, &central}) {
            put32(*h, h == &out ? 0x04034b50 : 0x02014b50);
            if (h == &central) put16(*h, 20);
            put16(*h, 20);
            put16(*h, 0);
            put16(*h, e.method);
            // Time and date stay zero, so the same entries give the same bytes on each run.
            put32(*h, 0);
            put32(*h, e.crc);
            put32(*h, static_cast<quint32>(e.data.size()));
            put32(*h, e.declared_size);
            put16(*h, static_cast<unsigned>(e.name.size()));
            put16(*h, 0);
            if (h == &central) {
                put16(*h, 0);
                put16(*h, 0);
                put16(*h, 0);
                put32(*h, 0);
                put32(*h, offset);
            }
            h->append(e.name);
        }
        out.append(e.data);
    }
    const quint32 central_offset = static_cast<quint32>(out.size());
    out.append(central);
    // The end record closes the archive. Its counts have 16 bits and its sizes and offsets 32, so
    // this layout holds at most 65535 entries and stays below 4 GiB.
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<unsigned>(entries.size()));
    put16(out, static_cast<unsigned>(entries.size()));
    put32(out, static_cast<quint32>(central.size()));
    put32(out, central_offset);
    put16(out, 0);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(out), out.size());
}

}  // namespace

void write_zip_bomb(const QString& path, int inflated_gib) {
    WorkbookLayout book;
    book.sheets.push_back({"炸弹", ""});
    std::vector<RawEntry> entries;
    for (const auto& [name, data] : workbook_parts(book)) {
        // The ordinary sheet is dropped; the stream made below takes its place under the same
        // name.
        if (name.endsWith(QLatin1String("sheet1.xml"))) continue;
        entries.push_back({name.toUtf8(), data, 0,
                           static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(data.constData()),
                                                      static_cast<uInt>(data.size()))),
                           static_cast<quint32>(data.size())});
    }
    QByteArray stream = deflate_block("<worksheet><sheetData>", Z_FULL_FLUSH);
    // One MiB of spaces is compressed just once. The full flush ends it on a byte boundary and
    // clears the history, so copies can be strung together: 2 GiB takes 2048 of them.
    const QByteArray spaces = deflate_block(QByteArray(1 << 20, ' '), Z_FULL_FLUSH);
    for (int i = 0; i < inflated_gib * 1024; ++i)
        stream += spaces;
    // An empty finishing block marks the end of the deflate stream; without it a reader would find
    // the data cut off.
    stream += deflate_block(QByteArray(), Z_FINISH);
    // Method 8 is deflate. The entry declares 1000 bytes however much it inflates to, and its
    // checksum is a plain 0, not worked out from the stream.
    entries.push_back({"xl/worksheets/sheet1.xml", stream, 8, 0, 1000});
    write_raw_zip(path, entries);
}

namespace {

quint32 crc_of(const QByteArray& data) {
    return static_cast<quint32>(
        crc32(0, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size())));
}

// The raw inflate of `stream`, or a null array when it is no complete deflate stream.
QByteArray inflated(const QByteArray& stream, int expected_size) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return QByteArray();
    // A changed stream may inflate to more than the sheet had. Beyond the 16 spare bytes inflate
    // cannot reach the end of the stream, and the result is null.
    QByteArray out(expected_size + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.constData()));
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&z, Z_FINISH);
    const int produced = static_cast<int>(z.total_out);
    inflateEnd(&z);
    if (status != Z_STREAM_END) return QByteArray();
    out.resize(produced);
    return out;
}

// Whether `damaged` differs from `original`, in digits only, with both the same length.
bool digits_changed(const QByteArray& original, const QByteArray& damaged) {
    // Equal texts are refused too, because a flipped bit need not change what comes out.
    if (damaged.size() != original.size() || damaged == original) return false;
    for (int i = 0; i < original.size(); ++i) {
        // Turning "12" into "17" passes, while a change to a tag or a space does not, so the XML
        // keeps its structure.
        if (original[i] != damaged[i] && !(std::isdigit(static_cast<unsigned char>(original[i])) &&
                                           std::isdigit(static_cast<unsigned char>(damaged[i]))))
            return false;
    }
    return true;
}

}  // namespace

// Changes digits in the first sheet while its checksum and size still describe the intact text, so
// the sheet parses normally and only the checksum gives it away. Returns the changed sheet text.
QByteArray write_damaged_workbook(const QString& path, const WorkbookLayout& book, bool store) {
    std::vector<RawEntry> entries;
    QByteArray damaged;
    for (const auto& [name, data] : workbook_parts(book)) {
        RawEntry entry{name.toUtf8(), data, store ? 0u : 8u, crc_of(data), static_cast<quint32>(data.size())};
        if (!store) entry.data = deflate_block(data, Z_FINISH);
        if (name.endsWith(QLatin1String("sheet1.xml"))) {
            if (store) {
                // Points at the last character of the last cell value, which must be a digit. In
                // "<v>129</v>" the closing tag is at 6, so position 5 is picked and 129 becomes
                // 120.
                const int digit = data.lastIndexOf("</v>") - 1;
                EXPECT_GT(digit, 0);
                entry.data[digit] = entry.data[digit] == '9' ? '0' : static_cast<char>(entry.data[digit] + 1);
                damaged = entry.data;
            } else {
                // Tries one flipped bit after another and stops at the first that changes only
                // digits. Each try inflates the whole sheet, so a stream of 300 bytes can cost
                // 2400 rounds; keep the sheet small.
                for (int bit = 0; bit < entry.data.size() * 8 && damaged.isNull(); ++bit) {
                    QByteArray stream = entry.data;
                    // Bit 13, for example, is bit 5 of byte 1. Each try starts from a fresh copy,
                    // so flips do not add up.
                    stream[bit / 8] = static_cast<char>(stream[bit / 8] ^ (1 << (bit % 8)));
                    const QByteArray text = inflated(stream, data.size());
                    if (digits_changed(data, text)) {
                        entry.data = stream;
                        damaged = text;
                    }
                }
                EXPECT_FALSE(damaged.isNull()) << "no bit of the deflated sheet changes only digits";
            }
        }
        entries.push_back(entry);
    }
    write_raw_zip(path, entries);
    return damaged;
}
