#include "lookup/phone_database.h"

#include "base/utf8.h"
#include "lookup/allocation.h"
#include "lookup/embedded_database.h"

#include <cstring>
#include <string>

// The position is the carrier id stored in the entries, so the order is part of the file format.
// Ids 1 to 4 are base carriers and 5 to 64 are brands; entries with id 0 are refused.
const std::array<const char*, 65> CARRIERS = {
    "",
    "移动",
    "联通",
    "电信",
    "广电",
    "铁通",
    "天音移动",
    "小米移动",
    "星美通讯",
    "星美通信",
    "长江时代",
    "海航通信",
    "国美极信",
    "民生通讯",
    "朗玛移动",
    "迪信通",
    "京东通信",
    "分享在线",
    "话机通信",
    "话机世界",
    "用友通信",
    "三五互联",
    "联想懂的",
    "连连科技",
    "丰信通信",
    "乐语通信",
    "爱施德",
    "虚拟运营商",
    "中兴视通",
    "中邮世纪",
    "世纪互联",
    "银盛通信",
    "中邮普泰",
    "华翔联信",
    "苏宁互联",
    "鹏博士移动",
    "国美通信",
    "优友互联",
    "博元讯息",
    "阿里通信",
    "中期移动",
    "远特信时空",
    "广东恒大",
    "红豆集团",
    "星美生活",
    "网信移动",
    "分享通信",
    "无限互联",
    "日日顺通信",
    "北纬通信",
    "远特通信",
    "长城移动",
    "中麦通信",
    "巴士在线",
    "普泰移动",
    "蜗牛移动",
    "全民优打",
    "豆电信",
    "优酷移动",
    "华云互联",
    "中国移动卫星电话",
    "电信增值业务",
    "易索得移动",
    "银盛移动",
    "迪信通通信",
};

namespace {

// Smallest accepted payload, and the lowest offset at which entries may begin.
constexpr int HEADER_SIZE = 36;
// One entry is a 4-byte prefix, a 4-byte city id, a 2-byte carrier id and a 2-byte base carrier
// id.
constexpr int ENTRY_SIZE = 12;
constexpr int MIN_PREFIX = 1300000;
constexpr int MAX_PREFIX = 1999999;
constexpr int CANCEL_EVERY = 8192;

// Reads little-endian byte by byte, so neither the alignment of the pointer nor the host's byte
// order matters.
inline quint32 u32(const uchar* p) {
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}
inline quint16 u16(const uchar* p) {
    return quint16(p[0] | (p[1] << 8));
}

[[noreturn]] void fail(const char* message) {
    throw AppError(QString::fromUtf8(message));
}

// Carrier texts of results, built once: "中国" + base carrier, and the brand names.
struct CarrierTexts {
    // Slot 0 stays empty so that a carrier id can index directly; the first five slots of the
    // brand array are likewise unused.
    QString base[5];
    QString unknown_base;
    QString brand[65];
    CarrierTexts() {
        for (int i = 1; i <= 4; ++i)
            base[i] = QStringLiteral("中国") + QString::fromUtf8(CARRIERS[i]);
        unknown_base = QStringLiteral("基础运营商未知");
        for (int i = 5; i < 65; ++i)
            brand[i] = QString::fromUtf8(CARRIERS[i]);
    }
};
const CarrierTexts& carrier_texts() {
    static const CarrierTexts texts;
    return texts;
}

// Makes `out` share `text`; no reference counting when it does already (most results repeat their
// carrier and brand).
inline void share(QString& out, const QString& text) {
    if (!out.isSharedWith(text)) out = text;
}

// The carrier and brand of a result for a carrier id 1..64 and, for a brand, its base id (0: unknown).
void set_carrier(int carrier_id, int base, LookupResult& out) {
    const CarrierTexts& texts = carrier_texts();
    // Ids up to 4 name a base carrier themselves, so `base` is ignored for them. The brand is
    // cleared in case `out` held one before.
    if (carrier_id <= 4) {
        share(out.carrier, texts.base[carrier_id]);
        out.brand.clear();
    } else {
        share(out.carrier, base != 0 ? texts.base[base] : texts.unknown_base);
        share(out.brand, texts.brand[carrier_id]);
    }
}

// The value of the code point at `i` in `s` as a decimal digit (-1 when it is none); advances `i`.
int next_digit(QStringView s, qsizetype& i) {
    const QChar c = s[i];
    // A surrogate pair is read as one digit and moves `i` by two. A lone surrogate falls through
    // and gives -1. The caller must ensure that `i` is inside `s`.
    if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
        const uint ucs4 = QChar::surrogateToUcs4(c, s[i + 1]);
        i += 2;
        return QChar::digitValue(ucs4);
    }
    ++i;
    return c.digitValue();
}

// The integer that the first `count` digits of `phone` spell (digits of any script count by their
// value); -1 when `phone` does not begin with that many digits.
int leading_number(QStringView phone, int count) {
    // An int holds at most nine digits of any value, so `count` must not exceed that; the callers
    // here ask for seven and five.
    int value = 0;
    qsizetype i = 0;
    for (int n = 0; n < count; ++n) {
        if (i >= phone.size()) return -1;
        const ushort u = phone[i].unicode();
        int d;
        if (u >= '0' && u <= '9') {
            d = u - '0';
            ++i;
        } else {
            d = next_digit(phone, i);
            if (d < 0) return -1;
        }
        // For "1380013" the value grows 1, 13, 138 and so on up to 1380013.
        value = value * 10 + d;
    }
    return value;
}

// Base carrier of a brand range whose entry gives none, from the number's leading characters.
int infer_base(QStringView phone) {
    auto starts = [&](const char* digits) {
        const qsizetype n = qsizetype(std::strlen(digits));
        if (phone.size() < n) return false;
        for (qsizetype k = 0; k < n; ++k)
            if (phone[k] != QLatin1Char(digits[k])) return false;
        return true;
    };
    struct Row {
        const char* four[4];
        const char* three[2];
        int base;
    };
    // Unused places are nullptr and skipped. No prefix occurs in two rows or begins one in
    // another, so row order does not affect the answer: 1705123 gives 1 by "1705", 1671234 gives 2
    // by "167".
    static const Row rows[] = {
        {{"1703", "1705", "1706", nullptr}, {"165", nullptr}, 1},
        {{"1704", "1707", "1708", "1709"}, {"167", "171"}, 2},
        {{"1700", "1701", "1702", nullptr}, {"162", nullptr}, 3},
    };
    for (const Row& row : rows) {
        for (const char* f : row.four)
            if (f && starts(f)) return row.base;
        for (const char* t : row.three)
            if (t && starts(t)) return row.base;
    }
    return 0;
}

}  // namespace

QString PhoneDatabase::format_message() {
    const QString project = QString::fromUtf8(DB_PROJECT);
    if (project.isEmpty()) return QStringLiteral("请选择 JPHN v3 格式的 phone.dat 文件。");
    return QStringLiteral("请选择 %1 的 JPHN v3 格式 phone.dat 文件。").arg(project);
}

PhoneDatabase::PhoneDatabase(QByteArray payload, QString label, const CancelFlag* cancel)
    : payload_(std::move(payload)), label_(std::move(label)) {
    const qint64 size = payload_.size();
    // Must come before any header field is read, since the reads below do no bounds checks of
    // their own.
    if (size < HEADER_SIZE || size > MAX_SIZE) fail("数据库大小不正确。");
    const uchar* data = reinterpret_cast<const uchar*>(payload_.constData());
    if (std::memcmp(data, "JPHN", 4) != 0 || u16(data + 4) != 3) throw AppError(format_message());

    // The 32-bit fields are widened to 64 bits so that the sums and the product in the check below
    // cannot wrap around and pass by accident.
    const quint64 count = u32(data + 8);
    const quint64 offset = u32(data + 12);
    const quint64 length = u32(data + 16);
    const quint64 dictionary = u32(data + 20);
    const quint64 dictionary_length = u32(data + 24);
    const quint64 city_count = u32(data + 28);
    // Entries must end exactly where the dictionary begins, and the dictionary at the end of the
    // file. Two entries at offset 36 take 24 bytes, so the dictionary must start at 60. This is
    // what keeps the entry loop inside the payload.
    if (count < 1 || count > 1500000 || offset < HEADER_SIZE || length != count * ENTRY_SIZE ||
        offset + length != dictionary || dictionary + dictionary_length != quint64(size) || city_count < 1 ||
        city_count > 10000)
        fail("数据库结构或长度校验失败。");

    // City dictionary: two length-prefixed UTF-8 strings per entry, running to the end of the file.
    cities_.reserve(int(city_count));
    qint64 pos = qint64(dictionary);
    auto read_string = [&]() {
        if (size - pos < 2) fail("城市字典损坏。");
        const int n = u16(data + pos);
        pos += 2;
        if (pos + n > size) fail("城市字典越界。");
        // Checked first because the conversion to QString would silently put replacement
        // characters in place of bad bytes.
        if (!is_valid_utf8(reinterpret_cast<const char*>(data + pos), static_cast<size_t>(n)))
            fail("城市字典含有无效的 UTF-8 文字。");
        QString s = QString::fromUtf8(reinterpret_cast<const char*>(data + pos), n);
        pos += n;
        return s;
    };
    for (quint64 i = 0; i < city_count; ++i) {
        QString province = read_string();
        QString city = read_string();
        cities_.append({std::move(province), std::move(city)});
    }
    if (pos != size) fail("数据库字典长度不一致。");

    quint32 previous = 0;
    const uchar* entry = data + offset;
    // One slot per possible prefix, 700000 in all. Zero means no entry, which is why slots hold
    // the shape index plus one.
    shape_of_.assign(MAX_PREFIX - MIN_PREFIX + 1, 0);
    std::unordered_map<quint32, std::uint32_t> shape_index;
    quint32 last_shape = 0;
    std::uint32_t last_index = 0;
    for (quint64 i = 0; i < count; ++i, entry += ENTRY_SIZE) {
        if (i % CANCEL_EVERY == 0) check_cancel(cancel);
        const quint32 prefix = u32(entry);
        const quint32 city_id = u32(entry + 4);
        const quint16 carrier_id = u16(entry + 8);
        const quint16 base_id = u16(entry + 10);
        // Prefixes must strictly rise, so duplicates and unsorted entries are refused and each
        // slot is written at most once. The id limits also guarantee that the values fit their bit
        // fields in the shape.
        if (!(previous < prefix && prefix <= MAX_PREFIX) || prefix < MIN_PREFIX || city_id >= city_count ||
            carrier_id < 1 || carrier_id > 64 || base_id > 4)
            fail("数据库索引或运营商字典不正确。");
        previous = prefix;
        int base = base_id;
        if (carrier_id > 4 && base == 0) base = infer_base(QString::number(prefix));
        // City from bit 10 up, carrier in bits 3 to 9, base in bits 0 to 2; `lookup` unpacks the
        // same layout. City 5, carrier 6, base 1 give 5120 + 48 + 1 = 5169.
        const quint32 shape = (city_id << 10) | (quint32(carrier_id) << 3) | quint32(base);
        // Neighbouring prefixes mostly share their city and carrier.
        if (i == 0 || shape != last_shape) {
            // The proposed index is the place the shape will take in `shapes_`, and it is stored
            // only if the shape is new, so map and vector stay in step.
            const auto found = shape_index.emplace(shape, std::uint32_t(shapes_.size()));
            if (found.second) shapes_.push_back(shape);
            last_shape = shape;
            last_index = found.first->second;
        }
        // ELSEWHERE is a reserved slot value. An index whose slot value would reach it goes into
        // `overflow_`, keyed by prefix and stored without the added one.
        if (last_index + 1 < ELSEWHERE) {
            shape_of_[prefix - MIN_PREFIX] = std::uint16_t(last_index + 1);
        } else {
            shape_of_[prefix - MIN_PREFIX] = ELSEWHERE;
            overflow_.emplace(int(prefix), last_index);
        }
    }
    // Runs parallel to `shapes_`, with null meaning not built yet.
    results_.resize(shapes_.size());

    count_ = int(count);
}

QByteArray PhoneDatabase::builtin_payload() {
    // The bytes stay where the program holds them; a database never changes its payload.
    return QByteArray::fromRawData(EMBEDDED_DATABASE, int(EMBEDDED_DATABASE_LENGTH));
}

std::shared_ptr<PhoneDatabase> PhoneDatabase::builtin(const CancelFlag* cancel) {
    // Its digest was checked when the program was built; its format is checked here, as every
    // database's is.
    return std::make_shared<PhoneDatabase>(builtin_payload(), QString::fromUtf8(DB_DATE), cancel);
}

// Returns null when no entry covers the number. A returned pointer belongs to the database and
// stays valid as long as it does; numbers with the same shape get the same pointer.
const LookupResult* PhoneDatabase::lookup(QStringView phone) {
    // The key: the integer the first seven digits spell. Outside every possible prefix no entry can
    // match.
    const int key = leading_number(phone, 7);
    // Also catches the -1 for text that is too short or does not begin with seven digits.
    if (key < MIN_PREFIX || key > MAX_PREFIX) return nullptr;
    const std::uint16_t slot = shape_of_[size_t(key - MIN_PREFIX)];
    if (slot == 0) return nullptr;
    // Slot 1 means index 0; the overflow map already holds the plain index.
    const std::size_t index = slot != ELSEWHERE ? std::size_t(slot - 1) : std::size_t(overflow_.at(key));
    std::unique_ptr<LookupResult>& result = results_[index];
    if (result) return result.get();
    // Prefixes share a few thousand distinct results: each is built once and kept.
    result = std::make_unique<LookupResult>();
    result->index = int(index);
    const quint32 shape = shapes_[index];
    const auto& city = cities_[int(shape >> 10)];
    result->province = city.first;
    result->city = city.second;
    set_carrier(int((shape >> 3) & 0x7F), int(shape & 0x7), *result);
    ++kept_;
    return result.get();
}

namespace {

// The carrier of every block by the allocation table, as results without a region: one result per
// table line (position + 1) and the unknown carrier (position 0), and for every five-digit start of a
// number the position of its result. Built once.
struct BlockTable {
    static constexpr int FIRST = 10000;
    static constexpr int STARTS = 10000;
    std::vector<LookupResult> results;
    // Positions are kept in one byte, so the allocation table may have at most 255 lines.
    std::vector<std::uint8_t> result_of;

    BlockTable() : results(ALLOCATION_COUNT + 1), result_of(STARTS, 0) {
        static_assert(ALLOCATION_DIGITS == 5, "the table is indexed by the first five digits");
        results[0].carrier = carrier_texts().unknown_base;
        for (std::size_t i = 0; i < ALLOCATION_COUNT; ++i)
            set_carrier(ALLOCATIONS[i].carrier, ALLOCATIONS[i].base, results[i + 1]);
        for (int start = 0; start < STARTS; ++start) {
            const Allocation* line = allocation_for(std::to_string(FIRST + start));
            // Position 0 is left for starts without an allocation, so the table's third line is
            // stored as 3.
            if (line) result_of[std::size_t(start)] = std::uint8_t(line - ALLOCATIONS + 1);
        }
    }
};

}  // namespace

// Always gives a result. "13800" leads to position 3800, while short or non-numeric text makes
// `start` negative and gets the unknown carrier. The reference stays valid until the program ends.
const LookupResult& block_carrier(QStringView phone) {
    static const BlockTable table;
    const int start = leading_number(phone, int(ALLOCATION_DIGITS)) - BlockTable::FIRST;
    if (start < 0 || start >= BlockTable::STARTS) return table.results[0];
    return table.results[table.result_of[std::size_t(start)]];
}
