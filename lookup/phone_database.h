#pragma once

#include "base/constants.h"
#include "base/errors.h"
#include "lookup/area_codes.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QVector>

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

// The carrier table of the JPHN v3 format; the position is the carrier id. Ids 1..4 are the base
// carriers, 5..64 brands; id 0 is never valid in a file.
extern const std::array<const char*, 65> CARRIERS;

// Where a prefix was allocated and to whom. `carrier` is "中国移动", "中国联通", "中国电信", "中国广电"
// or "基础运营商未知"; `brand` is empty for a base carrier's own range.
struct LookupResult {
    QString province;
    QString city;
    QString carrier;
    QString brand;
    // A database's result: its place among that database's distinct results, from 0, so that
    // callers can keep what they derive from it in a plain table. -1 for a block's carrier.
    int index = -1;

    // Equal answers; the index is not compared.
    bool operator==(const LookupResult& o) const {
        return province == o.province && city == o.city && carrier == o.carrier && brand == o.brand;
    }
};

// One prefix database (a JPHN v3 file) in memory. Construction validates the whole file; a built
// database is sound and lookups never check anything again. Only `lookup` changes state (the results
// it keeps), and it is not safe for concurrent calls; label, count and cities may be read from any
// thread.
class PhoneDatabase {
public:
    static constexpr qint64 MAX_SIZE = 41943040;  // 40 MiB

    // Validates `payload` in full. Throws AppError with the message of the first failed check, or
    // Cancelled when `cancel` is seen set during the index walk.
    explicit PhoneDatabase(QByteArray payload, QString label = QString::fromUtf8(DB_DATE),
                           const CancelFlag* cancel = nullptr);
    PhoneDatabase(const PhoneDatabase&) = delete;
    PhoneDatabase& operator=(const PhoneDatabase&) = delete;

    // The database compiled into the program, labelled DB_DATE. Its SHA-256 was checked when the
    // program was built (against DB_SHA256); its format is checked as every database's is.
    static std::shared_ptr<PhoneDatabase> builtin(const CancelFlag* cancel = nullptr);
    // The bytes of the built-in database, in place (no copy, no checks).
    static QByteArray builtin_payload();
    // The refusal of a file that is not a JPHN v3 database; it names the publishing project when the
    // build sets one.
    static QString format_message();

    // Looks up a normalised number that passed the mobile-number rule; only its first seven digits
    // are used. Returns nullptr for no result. The pointer stays valid as long as the database.
    const LookupResult* lookup(QStringView phone);

    const QString& label() const { return label_; }
    int count() const { return count_; }
    const QVector<std::pair<QString, QString>>& cities() const { return cities_; }
    const QByteArray& payload() const { return payload_; }

    // The area codes of this database's cities: the built-in table, unless the table the database was
    // built from gave codes of its own (set before the database is handed to other threads).
    const AreaCodeTable& area_codes() const { return area_codes_ ? *area_codes_ : AreaCodeTable::builtin(); }
    void set_area_codes(std::shared_ptr<const AreaCodeTable> codes) { area_codes_ = std::move(codes); }

    // How many distinct results lookups have handed out so far.
    std::size_t kept_results() const { return kept_; }

private:
    QByteArray payload_;
    QString label_;
    int count_ = 0;
    QVector<std::pair<QString, QString>> cities_;
    // The kind of result of every possible prefix 1300000..1999999: 0 when it has none, otherwise 1 +
    // the place of its (city id, carrier id, base id) in shapes_; ELSEWHERE when that place does not
    // fit, and overflow_ holds it. One small table read per lookup instead of an index entry and a
    // search among the results.
    static constexpr std::uint16_t ELSEWHERE = 0xFFFF;
    std::vector<std::uint16_t> shape_of_;
    std::unordered_map<int, std::uint32_t> overflow_;  // by prefix
    std::vector<quint32> shapes_;                      // the distinct shapes, in index order
    // The result of each shape, built on its first lookup and never removed, so callers hold plain
    // pointers.
    std::vector<std::unique_ptr<LookupResult>> results_;
    std::size_t kept_ = 0;
    std::shared_ptr<const AreaCodeTable> area_codes_;
};

// The carrier of a valid number's block by the public allocation table (lookup/allocation.h), as a
// result without a region (province and city empty): the base carrier (behind a brand range, its base)
// as "中国…", or "基础运营商未知" where no line covers the block; the brand's text for brand ranges.
// Only the first five digits count (digits of any script by their value). The results are built once;
// the reference stays valid for the program's life.
const LookupResult& block_carrier(QStringView phone);

using PhoneDatabasePtr = std::shared_ptr<PhoneDatabase>;
