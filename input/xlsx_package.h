#pragma once

// The structure of an XLSX workbook that the sheet reader needs: the worksheets in workbook order
// with their parts, the date system, which cell formats show dates, and the shared strings.

#include "input/zip_archive.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class XmlTokenizer;

// Caps on what one part of a workbook may inflate to.
constexpr qint64 XLSX_PART_BYTES = 64LL << 20;  // relationships, workbook, styles
constexpr qint64 XLSX_SHEET_BYTES = 4LL << 30;  // one worksheet, or the shared strings table, streamed
// What the shared strings table may keep in memory: its texts as read (runs joined, phonetic runs
// left out), in UTF-16 bytes. A program that writes a run at every change of script makes XML many
// times its text, so the cap is on the text, not on the XML.
constexpr qint64 XLSX_SHARED_TEXT_BYTES = 1LL << 30;

struct XlsxSheet {
    QString name;
    QString part;  // the worksheet's entry in the archive
};

// The shared strings, packed by segments of SEGMENT texts into one buffer each. A full segment
// never changes again ("sealed"), so one thread may add texts while another reads the sealed ones.
class SharedStrings {
public:
    static constexpr int SEGMENT_BITS = 12;
    static constexpr int SEGMENT = 1 << SEGMENT_BITS;

    struct Segment {
        QString text;               // the texts back to back
        std::vector<quint32> ends;  // where each text ends in `text`

        const QChar* data(int j) const { return text.constData() + start(j); }
        int size(int j) const { return static_cast<int>(ends[static_cast<size_t>(j)]) - start(j); }
        int start(int j) const { return j == 0 ? 0 : static_cast<int>(ends[static_cast<size_t>(j) - 1]); }
    };

    // Adds a text; throws AppError once the texts kept pass XLSX_SHARED_TEXT_BYTES.
    void add(const QChar* chars, int count);
    // The same for whole, valid UTF-8; false (and nothing added) for anything else.
    bool add_utf8(const char* utf8, size_t size);
    // After the table's last text: its last segment is sealed too.
    void seal();

    qint64 count() const { return count_; }
    // The segments sealed so far; segment k holds the texts from k * SEGMENT on.
    size_t sealed() const { return sealed_; }
    const Segment& segment(size_t k) const { return *segments_[k]; }

private:
    Segment& open_segment();
    void check_cap(qint64 units) const;
    void end_text(Segment& segment, int units);

    std::vector<std::unique_ptr<Segment>> segments_;
    size_t sealed_ = 0;
    qint64 count_ = 0;
    qint64 text_units_ = 0;
};

// Reads a workbook's shared strings segment by segment. A sheet names its texts by index, and
// spreadsheet programs write the table in the order of first use, so a sheet's first rows need
// only the table's first texts: the XLSX reader reads the table on a thread of its own and lets
// rows go out as soon as the segments they name are sealed, while the rest is still being read.
// The table is read through the tokenizer, or the full parser where the tokenizer cannot read it.
class SharedStringsReader {
public:
    // `part` is the table's entry, empty when the workbook has none. `between` is called after each
    // segment read (the caller checks its cancel and stop flags there).
    SharedStringsReader(ZipArchive& archive, QString part, std::function<void()> between);
    ~SharedStringsReader();
    SharedStringsReader(const SharedStringsReader&) = delete;
    SharedStringsReader& operator=(const SharedStringsReader&) = delete;

    // Reads the table to its end, calling `between` after each segment, so that a fault anywhere
    // in it (its checksum included) is found. Throws AppError for a corrupt table (the full
    // parser's words for bad XML).
    void read_all();

    const SharedStrings& strings() const { return strings_; }

private:
    struct Parser;
    void open();
    void read_segment();

    ZipArchive& archive_;
    const QString part_;
    const std::function<void()> between_;
    SharedStrings strings_;
    std::unique_ptr<ZipEntry> entry_;
    std::unique_ptr<XmlTokenizer> tokens_;
    std::unique_ptr<Parser> parser_;  // where the tokenizer cannot read the table
    bool opened_ = false;
    bool done_ = false;
    // Where the tokenizer stands in the table.
    bool in_si_ = false;
    bool collecting_ = false;
    int phonetic_ = 0;
    std::string text_;
    QString utf16_;
};

struct XlsxPackage {
    std::vector<XlsxSheet> sheets;  // worksheets only (chart sheets are not), hidden ones included
    bool date1904 = false;
    std::vector<bool> date_styles;  // per cell format (cellXfs index): shows a date or time
    QString strings_part;           // the shared strings' entry; empty when there are none

    bool is_date_style(int index) const {
        return index >= 0 && static_cast<size_t>(index) < date_styles.size() &&
               date_styles[static_cast<size_t>(index)];
    }
};

// The worksheets in workbook order with their parts, hidden ones included, chart sheets left out;
// checks that every worksheet's part is there. Throws AppError for a corrupt or hostile workbook,
// Cancelled when `cancel` is set.
std::vector<XlsxSheet> load_xlsx_sheets(ZipArchive& archive, const CancelFlag* cancel);

// Reads the workbook's structure and styles and finds its shared strings (SharedStringsReader reads
// them); checks that every worksheet's part is there. Throws AppError for a corrupt or hostile workbook,
// Cancelled when `cancel` is set.
XlsxPackage load_xlsx_package(ZipArchive& archive, const CancelFlag* cancel);

// Decodes the _xHHHH_ escapes of spreadsheet text in place ("_x000D_" is a carriage return).
void decode_xml_escapes(QString& text);
