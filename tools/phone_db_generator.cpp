// Builds the built-in prefix database (a JPHN v3 file, compressed as one xz stream) from the Chinese
// geocoding data of Google's libphonenumber as Debian ships it, plus our own carrier allocation table.
//
// For every seven-digit prefix 1300000..1999999 the number prefix + "0000" is asked for its region
// (the last four digits never change the answer). Invalid numbers and the answer "中国" (no data)
// give no entry. The run is deterministic: the same library data gives byte-identical output.
//
// usage: phone_db_generator OUTPUT.dat.xz OUTPUT.info

#include "lookup/allocation.h"

#include <lzma.h>
#include <phonenumbers/geocoding/phonenumber_offline_geocoder.h>
#include <phonenumbers/phonenumberutil.h>
#include <unicode/locid.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "phone_db_generator: %s\n", what.c_str());
    std::exit(1);
}

// Splits a geocoding description into (province, city) by fixed rules; anything else stops the run.
std::pair<QString, QString> split_description(const QString& description) {
    static const QStringList municipalities = {"北京", "上海", "天津", "重庆"};
    for (const QString& m : municipalities) {
        if (description == m || description == m + "市") return {m, m};
    }

    QString province;
    QString rest;
    static const QStringList regions = {"内蒙古", "广西", "宁夏", "新疆", "西藏"};
    for (const QString& r : regions) {
        if (description.startsWith(r)) {
            province = r;
            rest = description.mid(r.size());
            const int autonomous = rest.indexOf("自治区");
            if (autonomous >= 0) rest = rest.mid(autonomous + 3);
            break;
        }
    }
    if (province.isEmpty()) {
        const int sheng = description.indexOf("省");
        if (sheng <= 0) fail("description fits no rule: " + description.toStdString());
        province = description.left(sheng);
        rest = description.mid(sheng + 1);
    }
    if (rest.isEmpty()) fail("description has no city part: " + description.toStdString());

    QStringList cities;
    for (QString piece : rest.split("、")) {
        if (piece.isEmpty()) fail("empty city in description: " + description.toStdString());
        const bool whole = piece.endsWith("自治州") || piece.endsWith("地区") || piece.endsWith("盟") ||
                           piece.endsWith("林区");
        if (!whole && piece.size() >= 3 && piece.endsWith("市")) piece.chop(1);
        cities << piece;
    }
    return {province, cities.join("/")};
}

void put_u16(QByteArray& out, unsigned v) {
    out.append(static_cast<char>(v & 0xff));
    out.append(static_cast<char>((v >> 8) & 0xff));
}

void put_u32(QByteArray& out, quint32 v) {
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((v >> (8 * i)) & 0xff));
}

QByteArray xz_compress(const QByteArray& data) {
    std::vector<uint8_t> out(data.size() + data.size() / 2 + 65536);
    size_t pos = 0;
    const lzma_ret ret =
        lzma_easy_buffer_encode(9 | LZMA_PRESET_EXTREME, LZMA_CHECK_CRC64, nullptr,
                                reinterpret_cast<const uint8_t*>(data.constData()),
                                static_cast<size_t>(data.size()), out.data(), &pos, out.size());
    if (ret != LZMA_OK) fail("xz compression failed");
    return QByteArray(reinterpret_cast<const char*>(out.data()), static_cast<int>(pos));
}

bool write_file(const char* path, const QByteArray& bytes) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), f) ==
                    static_cast<size_t>(bytes.size());
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT.dat.xz OUTPUT.info\n", argv[0]);
        return 2;
    }
    using i18n::phonenumbers::PhoneNumber;
    using i18n::phonenumbers::PhoneNumberOfflineGeocoder;
    using i18n::phonenumbers::PhoneNumberUtil;

    const PhoneNumberUtil* util = PhoneNumberUtil::GetInstance();
    PhoneNumberOfflineGeocoder geocoder;
    const icu::Locale zh("zh", "CN");

    struct Entry {
        quint32 prefix;
        quint32 city_id;
        int carrier;
        int base;
    };
    std::vector<Entry> entries;
    std::vector<std::pair<QString, QString>> cities;  // in order of first appearance
    std::map<std::pair<QString, QString>, quint32> city_ids;
    std::set<std::string> descriptions;
    std::set<QString> provinces;

    for (quint32 prefix = 1300000; prefix <= 1999999; ++prefix) {
        PhoneNumber number;
        number.set_country_code(86);
        number.set_national_number(static_cast<uint64_t>(prefix) * 10000u);
        if (!util->IsValidNumber(number)) continue;
        const std::string description = geocoder.GetDescriptionForValidNumber(number, zh);
        if (description.empty() || description == "中国") continue;
        descriptions.insert(description);

        const std::pair<QString, QString> place = split_description(QString::fromStdString(description));
        auto found = city_ids.find(place);
        if (found == city_ids.end()) {
            found = city_ids.emplace(place, static_cast<quint32>(cities.size())).first;
            cities.push_back(place);
            provinces.insert(place.first);
        }
        const std::string digits = std::to_string(prefix);
        const Allocation* a = allocation_for(digits);
        if (!a) fail("no carrier allocation for prefix " + digits);
        entries.push_back({prefix, found->second, a->carrier, a->base});
    }
    if (entries.empty()) fail("the library gave no regions");

    QByteArray dictionary;
    for (const auto& c : cities) {
        for (const QString& s : {c.first, c.second}) {
            const QByteArray utf8 = s.toUtf8();
            put_u16(dictionary, static_cast<unsigned>(utf8.size()));
            dictionary.append(utf8);
        }
    }
    const quint32 count = static_cast<quint32>(entries.size());
    const quint32 offset = 36;
    const quint32 length = count * 12;
    QByteArray file;
    file.append("JPHN", 4);
    put_u16(file, 3);
    put_u16(file, 0);
    put_u32(file, count);
    put_u32(file, offset);
    put_u32(file, length);
    put_u32(file, offset + length);
    put_u32(file, static_cast<quint32>(dictionary.size()));
    put_u32(file, static_cast<quint32>(cities.size()));
    put_u32(file, 0);
    for (const Entry& e : entries) {
        put_u32(file, e.prefix);
        put_u32(file, e.city_id);
        put_u16(file, static_cast<unsigned>(e.carrier));
        put_u16(file, static_cast<unsigned>(e.base));
    }
    file.append(dictionary);

    const QByteArray sha = QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex();
    const QByteArray xz = xz_compress(file);
    if (!write_file(argv[1], xz)) fail(std::string("cannot write ") + argv[1]);

    const QString info =
        QString(
            "date: 2022-10-14\n"
            "sha256: %1\n"
            "entries: %2\n"
            "cities: %3\n"
            "provinces: %4\n"
            "descriptions: %5\n"
            "file_bytes: %6\n"
            "xz_bytes: %7\n"
            "origin: Google libphonenumber 8.12.57 (Debian libphonenumber-dev 8.12.57+ds-3), "
            "Chinese geocoding data, Apache-2.0; carriers from Trellion's allocation table\n")
            .arg(QString::fromLatin1(sha))
            .arg(count)
            .arg(cities.size())
            .arg(provinces.size())
            .arg(descriptions.size())
            .arg(file.size())
            .arg(xz.size());
    if (!write_file(argv[2], info.toUtf8())) fail(std::string("cannot write ") + argv[2]);
    std::printf("%s", info.toUtf8().constData());
    return 0;
}
