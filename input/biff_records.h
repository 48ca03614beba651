#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

class CodepageTable;

// The record layer of BIFF5/7 and BIFF8 workbook streams: records and their CONTINUE records,
// strings (BIFF8 Unicode strings and BIFF5 byte strings in the workbook's code page) and number
// encodings. Every read is bounds-checked; damaged data raises the damaged-file error.
namespace biff {

// Record types read by the workbook reader.
enum RecordType : std::uint16_t {
    FORMULA = 0x0006,
    END_OF_FILE = 0x000A,
    FILEPASS = 0x002F,
    CONTINUE = 0x003C,
    CODEPAGE = 0x0042,
    DATEMODE = 0x0022,
    BOUNDSHEET = 0x0085,
    MULRK = 0x00BD,
    MULBLANK = 0x00BE,
    RSTRING = 0x00D6,
    XF = 0x00E0,
    SST = 0x00FC,
    LABELSST = 0x00FD,
    DIMENSIONS = 0x0200,
    BLANK = 0x0201,
    NUMBER = 0x0203,
    LABEL = 0x0204,
    BOOLERR = 0x0205,
    STRING = 0x0207,
    RK = 0x027E,
    FORMAT = 0x041E,
    BOF = 0x0809,
    // Beginning-of-file records of the versions before BIFF5.
    BOF_BIFF2 = 0x0009,
    BOF_BIFF3 = 0x0209,
    BOF_BIFF4 = 0x0409,
};

inline std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
double le_double(const std::uint8_t* p);

// The number of an RK value (a 30-bit integer or the high bits of a double, optionally × 1/100).
double rk_number(std::uint32_t rk);

struct Record {
    std::uint16_t type = 0;
    std::uint16_t size = 0;
    const std::uint8_t* data = nullptr;
};

// Walks the records of a stream from a given position.
class RecordStream {
public:
    RecordStream(const std::vector<std::uint8_t>& stream, std::size_t start);
    // The next record; false at the end of the stream. Throws when a record runs past the end.
    bool next(Record& record);
    // The type of the record that next() would return, or -1 at the end of the stream.
    int peek_type() const;
    std::size_t position() const { return pos_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_;
};

// Reads across a record and the CONTINUE records that follow it. BIFF8 character data that is
// split at a record boundary restarts in the next record with a repeated option byte.
class ContinuedReader {
public:
    // `what` names the data in errors when it runs short ("共享字符串表" and the like).
    explicit ContinuedReader(QString what) : what_(std::move(what)) {}
    void add(const std::uint8_t* data, std::size_t size);
    // Adds the payloads of the CONTINUE records that follow in `records`.
    void add_continues(RecordStream& records);
    void reset();
    std::size_t total_size() const;

    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    void skip(std::uint64_t count);
    // `count` characters, one byte each (`wide` false) or two; replaces `out`.
    void chars(std::uint32_t count, bool wide, QString& out);
    // A BIFF8 Unicode string: character count (16 bits, or 8 when `short_count`), option byte and
    // the characters.
    void unicode_string(bool short_count, QString& out);
    // A shared-string-table entry: like unicode_string, with optional rich-text runs and phonetic
    // data after the characters, both skipped.
    void rich_string(QString& out);

private:
    [[noreturn]] void run_short() const;
    bool next_segment();

    struct Segment {
        const std::uint8_t* data;
        std::size_t size;
    };
    QString what_;
    std::vector<Segment> segments_;
    std::size_t index_ = 0;
    std::size_t pos_ = 0;
};

// Decodes BIFF5 byte strings from the workbook's code page, strictly, by our own tables.
class CodepageDecoder {
public:
    void set_codepage(std::uint16_t codepage);
    void decode(const std::uint8_t* data, std::size_t size, QString& out);

private:
    std::uint16_t codepage_ = 1252;
    const CodepageTable* table_ = nullptr;
};

}  // namespace biff
