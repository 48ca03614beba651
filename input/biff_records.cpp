/*
 * Decodes the low-level pieces of a BIFF stream: numbers, the record sequence, strings that run
 * across records, and text in a declared code page. RecordStream walks the records without
 * copying; ContinuedReader takes blocks of record data, such as a record and the CONTINUE records
 * after it, and reads them as one run of bytes. Both hold pointers into the caller's bytes, which
 * have to outlive them unchanged. CodepageDecoder stands apart: it turns encoded bytes into UTF-16
 * and looks its table up only when needed.
 */
#include "input/biff_records.h"

#include "base/errors.h"
#include "base/utf8.h"
#include "input/codepage_tables.h"
#include "input/ole2_file.h"

#include <algorithm>
#include <cstring>

namespace biff {

double le_double(const std::uint8_t* p) {
    const std::uint64_t bits =
        static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Bit 1 chooses a 30-bit signed integer over the top 30 bits of a double; bit 0 then divides by
// 100. 0xC0E7 has both set: shifted right by 2 it is 12345, so the result is 123.45. 0x3FF00000
// has neither and gives 1.0.
double rk_number(std::uint32_t rk) {
    double d;
    if (rk & 2) {
        // Made signed before the shift, so the sign is kept: 0xFFFFFFFE gives -1.
        d = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&d, &bits, sizeof d);
    }
    return (rk & 1) ? d / 100 : d;
}

// ---- RecordStream ---------------------------------------------------------------------------

RecordStream::RecordStream(const std::vector<std::uint8_t>& stream, std::size_t start)
    : data_(stream.data()), size_(stream.size()), pos_(std::min(start, stream.size())) {}

bool RecordStream::next(Record& record) {
    // `pos_` does not pass `size_`, so the subtraction cannot wrap. Fewer than 4 bytes left is an
    // ordinary end, not damage.
    if (size_ - pos_ < 4) return false;
    const std::uint8_t* p = data_ + pos_;
    const std::uint16_t length = le16(p + 2);
    if (length > size_ - pos_ - 4) ole2::throw_damaged(QStringLiteral("记录长度超出数据流末尾"));
    record.type = le16(p);
    record.size = length;
    record.data = p + 4;
    pos_ += 4 + static_cast<std::size_t>(length);
    return true;
}

int RecordStream::peek_type() const {
    if (size_ - pos_ < 4) return -1;
    return le16(data_ + pos_);
}

// ---- ContinuedReader ------------------------------------------------------------------------

void ContinuedReader::add(const std::uint8_t* data, std::size_t size) {
    segments_.push_back({data, size});
}

void ContinuedReader::add_continues(RecordStream& records) {
    Record r;
    // Peeks first, so the record after the last CONTINUE stays unread for the caller.
    while (records.peek_type() == CONTINUE && records.next(r))
        add(r.data, r.size);
}

void ContinuedReader::reset() {
    segments_.clear();
    index_ = 0;
    pos_ = 0;
}

std::size_t ContinuedReader::total_size() const {
    std::size_t total = 0;
    for (const Segment& s : segments_)
        total += s.size;
    return total;
}

void ContinuedReader::run_short() const {
    ole2::throw_damaged(what_);
}

bool ContinuedReader::next_segment() {
    if (index_ + 1 >= segments_.size()) return false;
    ++index_;
    pos_ = 0;
    return true;
}

std::uint8_t ContinuedReader::u8() {
    if (segments_.empty()) run_short();
    // A loop, because segments can be empty.
    while (pos_ >= segments_[index_].size)
        if (!next_segment()) run_short();
    return segments_[index_].data[pos_++];
}

std::uint16_t ContinuedReader::u16() {
    // Read in its own statement to fix the order of the two reads; the bytes may lie in different
    // segments.
    const std::uint16_t lo = u8();
    return static_cast<std::uint16_t>(lo | (u8() << 8));
}

std::uint32_t ContinuedReader::u32() {
    const std::uint32_t lo = u16();
    return lo | (static_cast<std::uint32_t>(u16()) << 16);
}

// The count is 64-bit, since rich_string() can ask for more than 32 bits hold. Crossing into a new
// segment consumes no option byte here, unlike in chars().
void ContinuedReader::skip(std::uint64_t count) {
    while (count > 0) {
        if (segments_.empty()) run_short();
        const std::size_t left = segments_[index_].size - pos_;
        if (left == 0) {
            if (!next_segment()) run_short();
            continue;
        }
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(left, count));
        pos_ += step;
        count -= step;
    }
}

void ContinuedReader::chars(std::uint32_t count, bool wide, QString& out) {
    out.resize(static_cast<int>(count));
    QChar* dest = out.data();
    std::uint32_t done = 0;
    while (done < count) {
        if (segments_.empty()) run_short();
        if (pos_ >= segments_[index_].size) {
            // Character data continues in the next record, which starts with its own option byte.
            if (!next_segment()) run_short();
            // The width can change in mid-string: of 5 characters, 3 may be single bytes at the
            // end of one segment and 2 come as 16-bit units from the next.
            wide = (u8() & 1) != 0;
            continue;
        }
        const Segment& s = segments_[index_];
        const std::size_t left = s.size - pos_;
        const std::size_t fit = wide ? left / 2 : left;
        // Wide with one byte left: a 16-bit unit may not be split between segments, so this is
        // damage.
        if (fit == 0) run_short();
        const std::uint32_t take = static_cast<std::uint32_t>(std::min<std::size_t>(fit, count - done));
        const std::uint8_t* p = s.data + pos_;
        if (wide) {
            for (std::uint32_t i = 0; i < take; ++i)
                dest[done + i] = QChar(le16(p + 2 * i));
            pos_ += 2 * static_cast<std::size_t>(take);
        } else {
            for (std::uint32_t i = 0; i < take; ++i)
                dest[done + i] = QChar(p[i]);
            pos_ += take;
        }
        done += take;
    }
}

void ContinuedReader::unicode_string(bool short_count, QString& out) {
    const std::uint32_t count = short_count ? u8() : u16();
    chars(count, (u8() & 0x01) != 0, out);
}

void ContinuedReader::rich_string(QString& out) {
    const std::uint32_t count = u16();
    const std::uint8_t options = u8();
    const std::uint32_t runs = (options & 0x08) ? u16() : 0;
    const std::uint32_t phonetic = (options & 0x04) ? u32() : 0;
    chars(count, (options & 0x01) != 0, out);
    // Passes over 4 bytes for each run and the phonetic block, so that the next read starts after
    // the whole string: 2 runs and 10 phonetic bytes make 18.
    skip(4 * static_cast<std::uint64_t>(runs) + phonetic);
}

// ---- CodepageDecoder ------------------------------------------------------------------------

namespace {

// The table of a code page; 0 for UTF-8, which has no table.
std::uint16_t table_of(std::uint16_t codepage) {
    switch (codepage) {
        case 32768:  // Apple Roman, as the Macintosh versions write it
            return 10000;
        case 32769:  // Windows Latin 1, as BIFF2 to BIFF4 write it
            return 1252;
        case 65001:
            return 0;
        case CodepageTable::GB18030:  // not a code page a workbook declares
            return 1;
        default:
            return codepage;
    }
}

[[noreturn]] void throw_unsupported(std::uint16_t codepage) {
    throw AppError(
        QStringLiteral("无法读取该 .xls 文件：不支持其中文字所用的编码（代码页 %1）。").arg(codepage));
}

}  // namespace

void CodepageDecoder::set_codepage(std::uint16_t codepage) {
    if (codepage == codepage_) return;
    // The table belongs to the old code page. The new one is looked up at the first non-ASCII
    // text, so an unsupported page does not matter while the text is plain ASCII.
    table_ = nullptr;
    codepage_ = codepage;
}

void CodepageDecoder::decode(const std::uint8_t* data, std::size_t size, QString& out) {
    // Plain ASCII reads the same in every code page we accept.
    if (std::all_of(data, data + size, [](std::uint8_t b) { return b < 0x80; })) {
        out = QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<int>(size));
        return;
    }
    const std::uint16_t table = table_of(codepage_);
    if (table != 0 && table_ == nullptr) {
        table_ = CodepageTable::find(table);
        if (table_ == nullptr) throw_unsupported(codepage_);
    }
    // No code page here gives more UTF-16 units than it takes bytes.
    out.resize(static_cast<int>(size));
    auto* units = reinterpret_cast<ushort*>(out.data());
    const DecodedText decoded =
        table == 0 ? utf8_decode(data, size, units) : table_->decode(data, size, units);
    // Bytes left over count as an error just as invalid ones do, so text is not silently cut
    // short.
    if (decoded.invalid || decoded.used != size) {
        throw AppError(QStringLiteral("无法读取该 .xls 文件：其中的文字不符合工作簿声明的编码（代码页 %1）。")
                           .arg(codepage_));
    }
    out.resize(static_cast<int>(decoded.produced));
}

}  // namespace biff
