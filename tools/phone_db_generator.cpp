// Builds the built-in prefix database (a JPHN v3 file, compressed as one xz stream) from the published
// text files of one libphonenumber release, kept unchanged in data/libphonenumber-<version>/, plus our
// own carrier allocation table.
//
// The release folder holds:
//   RELEASE                  our note of the release: "name: libphonenumber <version>" and "date: <day>"
//   geocoding/zh/86.txt      "86<prefix>|<province><city>" lines
//   carrier/zh/86.txt        "86<prefix>|<carrier>" lines
// A key stands for every number that begins with its digits, and the longest key that a number begins
// with gives its answer (as the library itself reads these files). Mobile keys begin with 13 to 19; a
// key shorter than seven digits stands for all its seven-digit prefixes. The answer "中国" means no
// data. Only prefixes with region data become entries.
//
// The geocoding file's mobile regions are written per seven-digit prefix, runs of ten neighbours with
// one region merged into their 6-, 5- or 4-digit parent; shorter keys are the fixed-line area codes'
// form. Release 9.0.35 has one such key among the mobile digits, "86173|北京市": read as a key, it
// would place the whole nationwide 173 block in Beijing. Geocoding keys under four digits are
// therefore not mobile data: they are skipped and named in the report.
//
// Each entry's carrier comes from the allocation table (lookup/allocation.cpp). Where the table names
// none, the release's carrier file gives it; where both name one and they differ, the table's answer
// is kept and the difference is listed in the report. The run is deterministic: the same files give
// byte-identical output.
//
// The same geocoding file's fixed-line keys (those not beginning with 13 to 19) give each city its area
// code (区号): "8610|北京市" means 010. Every (province, city) of the database gets one; the few the
// keys do not settle come from a small hand table below, each checked against the keys. They are
// written as a table of their own (province, city, code), one line a city.
//
// usage: phone_db_generator RELEASE_DIR OUTPUT.dat.xz OUTPUT.info AREA_CODES.tsv
//   RELEASE_DIR is recorded in the info file as given (the build passes it relative to the sources).

#include "lookup/allocation.h"
#include "lookup/jphn_file.h"
#include "lookup/place_names.h"

#include <lzma.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr quint32 FIRST_PREFIX = 1300000;
constexpr quint32 LAST_PREFIX = 1999999;
constexpr std::size_t PREFIXES = LAST_PREFIX - FIRST_PREFIX + 1;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "phone_db_generator: %s\n", what.c_str());
    std::exit(1);
}

QByteArray read_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) fail("cannot read " + path.toStdString());
    return file.readAll();
}

// One "86<digits>|<text>" line of a published prefix file, without the country code.
struct KeyLine {
    std::string digits;
    QString text;
    int line_no;
};

// Every key line of a published prefix file; comments ("#") and blank lines are skipped, anything
// else that is not a key line stops the run, and so does a key given twice.
std::vector<KeyLine> read_key_lines(const QString& path) {
    const QByteArray bytes = read_file(path);
    const QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes) fail(path.toStdString() + ": not UTF-8 text");
    static const QRegularExpression key_line(QStringLiteral("^86([0-9]+)\\|(.+)$"));
    std::vector<KeyLine> lines;
    std::set<std::string> seen;
    const QStringList rows = text.split(QLatin1Char('\n'));
    for (int i = 0; i < rows.size(); ++i) {
        const QString row = rows[i].trimmed();
        if (row.isEmpty() || row.startsWith(QLatin1Char('#'))) continue;
        const QRegularExpressionMatch m = key_line.match(row);
        const std::string where = path.toStdString() + ":" + std::to_string(i + 1);
        if (!m.hasMatch()) fail(where + ": not a key line: " + row.toStdString());
        KeyLine line{m.captured(1).toStdString(), m.captured(2), i + 1};
        if (!seen.insert(line.digits).second) fail(where + ": key given twice: 86" + line.digits);
        lines.push_back(std::move(line));
    }
    return lines;
}

bool is_mobile_key(const std::string& digits) {
    return digits.size() >= 2 && digits[0] == '1' && digits[1] >= '3' && digits[1] <= '9';
}

// For every seven-digit prefix, the position in `lines` of the longest mobile key it begins with, or
// -1. A mobile key of fewer than `shortest` digits is skipped and reported; one longer than seven
// stops the run.
std::vector<int> longest_keys(const std::vector<KeyLine>& lines, std::size_t shortest, const QString& path) {
    std::vector<int> order;
    for (int i = 0; i < int(lines.size()); ++i) {
        const std::string& d = lines[std::size_t(i)].digits;
        if (!is_mobile_key(d)) continue;
        if (d.size() < shortest) {
            std::fprintf(stderr, "%s:%d: skipped, not a mobile key (%zu digits): 86%s|%s\n",
                         path.toStdString().c_str(), lines[std::size_t(i)].line_no, d.size(), d.c_str(),
                         lines[std::size_t(i)].text.toUtf8().constData());
            continue;
        }
        if (d.size() > 7)
            fail(path.toStdString() + ":" + std::to_string(lines[std::size_t(i)].line_no) +
                 ": a mobile key of " + std::to_string(d.size()) + " digits: 86" + d);
        order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return lines[std::size_t(a)].digits.size() < lines[std::size_t(b)].digits.size();
    });
    std::vector<int> key_of(PREFIXES, -1);
    for (int i : order) {
        const std::string& d = lines[std::size_t(i)].digits;
        quint32 span = 1;
        for (std::size_t n = d.size(); n < 7; ++n)
            span *= 10;
        const quint32 first = quint32(std::stoul(d)) * span;
        std::fill(key_of.begin() + (first - FIRST_PREFIX), key_of.begin() + (first - FIRST_PREFIX + span), i);
    }
    return key_of;
}

// Splits a geocoding description into (province, city) by the data's naming rule
// (lookup/place_names); a description that fits none stops the run.
std::pair<QString, QString> split_description(const QString& description) {
    const std::optional<std::pair<QString, QString>> place = split_place(description);
    if (!place) fail("description fits no rule: " + description.toStdString());
    return *place;
}

// The base carrier id (1 to 4) that a carrier file names; any other name stops the run.
int base_carrier_id(const KeyLine& line, const QString& path) {
    static const QStringList names = {"中国移动", "中国联通", "中国电信", "中国广电"};
    const int at = int(names.indexOf(line.text));
    if (at < 0)
        fail(path.toStdString() + ":" + std::to_string(line.line_no) +
             ": not a base carrier: " + line.text.toStdString());
    return at + 1;
}

// The release's name and date from its RELEASE note.
std::pair<QString, QString> read_release(const QString& dir) {
    QString name;
    QString date;
    const QString path = dir + "/RELEASE";
    for (const QString& row : QString::fromUtf8(read_file(path)).split(QLatin1Char('\n'))) {
        if (row.startsWith("name: ")) name = row.mid(6).trimmed();
        if (row.startsWith("date: ")) date = row.mid(6).trimmed();
    }
    if (!name.startsWith("libphonenumber ")) fail(path.toStdString() + ": no 'name: libphonenumber …' line");
    if (!QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$")).match(date).hasMatch())
        fail(path.toStdString() + ": no 'date: YYYY-MM-DD' line");
    return {name, date};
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

// ---- Area codes ------------------------------------------------------------------------------------

// A fixed-line key that is an area code: three digits, or two beginning with 1 or 2 (010, 020 to 029).
// A two-digit key beginning with 3 to 9 is the merged parent of ten three-digit codes with one region
// ("8633|河北省秦皇岛市" stands for 0330 to 0339): it places Qinhuangdao, whose code is 0335, but is no
// code itself.
bool is_code_key(const std::string& digits) {
    return digits.size() == 3 || (digits.size() == 2 && (digits[0] == '1' || digits[0] == '2'));
}

// A city whose code the fixed-line keys do not settle by themselves. `named` is the city that the line
// holding the code names (the city itself, the spelling that line uses, or the neighbour whose code it
// shares); the run checks it.
struct HandCode {
    const char* province;
    const char* city;
    const char* code;
    const char* named;
};

const HandCode HAND_CODES[] = {
    // Merged parents: the key places the city but is two digits.
    {"河北", "秦皇岛", "0335", "秦皇岛"},
    {"山西", "朔州", "0349", "朔州"},
    {"浙江", "舟山", "0580", "舟山"},
    {"江西", "鹰潭", "0701", "鹰潭"},
    // Spelt otherwise in the fixed-line line "长沙市、湘潭市、株州市".
    {"湖南", "株洲", "0731", "株州"},
    // Named by two lines: 028 (成都、资阳、眉山) and 0832 (内江、资阳); Ziyang dials 028 since it joined
    // Chengdu's code.
    {"四川", "资阳", "028", "资阳"},
    // Two keys of their own: the prefecture's seat is the first (伊宁 0999 beside 奎屯 0992; 德令哈 0977
    // beside 格尔木 0979).
    {"新疆", "伊犁哈萨克自治州", "0999", "伊犁哈萨克自治州"},
    {"青海", "海西蒙古族藏族自治州", "0977", "海西蒙古族藏族自治州"},
    // No line of their own: they share a neighbour's code.
    {"安徽", "亳州", "0558", "阜阳"},
    {"广西", "崇左", "0771", "南宁"},
    {"广西", "来宾", "0772", "柳州"},
    {"广西", "贵港", "0775", "玉林"},
    {"广西", "贺州", "0774", "梧州"},
    {"湖北", "潜江", "0728", "仙桃"},
    {"湖北", "神农架林区", "0719", "十堰"},
    {"甘肃", "嘉峪关", "0937", "酒泉"},
    {"甘肃", "金昌", "0935", "武威"},
};

// The area code of every (province, city): from the one fixed-line line whose description is that
// city, else from the one line that names it among several cities ("辽宁省沈阳市、铁岭市、抚顺市" gives
// 沈阳 024), else from the hand table. Stops the run when a city gets none, when a hand line is not
// needed or names a city the database lacks, and when a hand code is not under a fixed-line key of its
// province that names `named`.
std::map<std::pair<QString, QString>, QString> area_codes(const std::vector<KeyLine>& lines,
                                                          const QVector<std::pair<QString, QString>>& cities,
                                                          const QString& path) {
    struct FixedLine {
        std::string digits;
        QString province;
        QString city;            // as the database would name it
        QStringList city_parts;  // each city the line names
    };
    std::vector<FixedLine> fixed;
    std::map<std::string, std::size_t> by_digits;
    for (const KeyLine& line : lines) {
        if (is_mobile_key(line.digits)) continue;
        if (line.digits.size() < 2 || line.digits.size() > 3)
            fail(path.toStdString() + ":" + std::to_string(line.line_no) + ": a fixed-line key of " +
                 std::to_string(line.digits.size()) + " digits");
        const auto [province, city] = split_description(line.text);
        by_digits[line.digits] = fixed.size();
        fixed.push_back({line.digits, province, city, city.split(QLatin1Char('/'))});
    }

    std::map<std::pair<QString, QString>, const HandCode*> hand;
    for (const HandCode& h : HAND_CODES)
        hand[{QString::fromUtf8(h.province), QString::fromUtf8(h.city)}] = &h;

    std::map<std::pair<QString, QString>, QString> codes;
    for (const auto& place : cities) {
        std::vector<const FixedLine*> whole;
        std::vector<const FixedLine*> among;
        for (const FixedLine& f : fixed) {
            if (f.province != place.first) continue;
            if (f.city == place.second)
                whole.push_back(&f);
            else if (f.city_parts.contains(place.second))
                among.push_back(&f);
        }
        const std::vector<const FixedLine*>& found = whole.empty() ? among : whole;
        const bool settled = found.size() == 1 && is_code_key(found.front()->digits);
        const std::string name = (place.first + " " + place.second).toStdString();
        const auto h = hand.find(place);
        if (h == hand.end()) {
            if (!settled) fail("no single area code for " + name + ": add it to the hand table");
            codes[place] = "0" + QString::fromStdString(found.front()->digits);
            continue;
        }
        if (settled)
            fail("the hand table's line for " + name + " is not needed: the keys give 0" +
                 found.front()->digits);
        const std::string code = h->second->code;
        // The longest fixed-line key that the code's digits begin with.
        const FixedLine* holder = nullptr;
        for (std::size_t n = std::min<std::size_t>(code.size() - 1, 3); n >= 2 && !holder; --n) {
            const auto at = by_digits.find(code.substr(1, n));
            if (at != by_digits.end()) holder = &fixed[at->second];
        }
        const bool shaped = code.size() >= 3 && code[0] == '0' &&
                            code.size() - 1 == ((code[1] == '1' || code[1] == '2') ? 2u : 3u) &&
                            code.find_first_not_of("0123456789") == std::string::npos;
        if (!shaped || !holder || holder->province != place.first ||
            !holder->city_parts.contains(QString::fromUtf8(h->second->named)))
            fail("the hand table's code " + code + " for " + name + " is not a fixed-line code of " +
                 h->second->named);
        codes[place] = QString::fromStdString(code);
        std::printf("area code by hand: %s %s (the line 86%s|%s)\n", name.c_str(), code.c_str(),
                    holder->digits.c_str(), (holder->province + holder->city).toUtf8().constData());
        hand.erase(h);
    }
    for (const auto& [place, line] : hand)
        fail("the hand table names " + (place.first + " " + place.second).toStdString() +
             ", which the database does not have");
    return codes;
}

// The area-code table: a comment line, then "province<TAB>city<TAB>code" lines in code-point order.
QByteArray area_code_table(const std::map<std::pair<QString, QString>, QString>& codes,
                           const QString& release) {
    QByteArray out = "# province\tcity\tarea code, from the fixed-line keys of " + release.toUtf8() +
                     " (geocoding/zh/86.txt); written by tools/phone_db_generator.cpp\n";
    for (const auto& [place, code] : codes)
        out += (place.first + QLatin1Char('\t') + place.second + QLatin1Char('\t') + code + QLatin1Char('\n'))
                   .toUtf8();
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s RELEASE_DIR OUTPUT.dat.xz OUTPUT.info AREA_CODES.tsv\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const auto [release, date] = read_release(dir);
    const QString geocoding_path = dir + "/geocoding/zh/86.txt";
    const QString carrier_path = dir + "/carrier/zh/86.txt";
    const std::vector<KeyLine> places = read_key_lines(geocoding_path);
    const std::vector<KeyLine> carriers = read_key_lines(carrier_path);
    const std::vector<int> place_of = longest_keys(places, 4, geocoding_path);
    const std::vector<int> carrier_of = longest_keys(carriers, 2, carrier_path);

    struct Entry {
        quint32 prefix;
        quint32 city_id;
        int carrier;
        int base;
    };
    std::vector<Entry> entries;
    QVector<std::pair<QString, QString>> cities;  // in order of first appearance
    std::map<std::pair<QString, QString>, quint32> city_ids;
    std::set<QString> descriptions;
    std::set<QString> provinces;
    // Prefixes by (allocation line, carrier key): where the table and the release differ, and where
    // the release names the carrier that the table leaves open.
    std::map<std::pair<std::string, int>, int> differences;
    std::map<int, int> taken;

    for (quint32 prefix = FIRST_PREFIX; prefix <= LAST_PREFIX; ++prefix) {
        const int place = place_of[prefix - FIRST_PREFIX];
        if (place < 0) continue;
        const QString& description = places[std::size_t(place)].text;
        if (description == "中国") continue;
        descriptions.insert(description);

        const std::pair<QString, QString> city = split_description(description);
        auto found = city_ids.find(city);
        if (found == city_ids.end()) {
            found = city_ids.emplace(city, static_cast<quint32>(cities.size())).first;
            cities.push_back(city);
            provinces.insert(city.first);
        }

        const std::string digits = std::to_string(prefix);
        const Allocation* a = allocation_for(digits);
        const int key = carrier_of[prefix - FIRST_PREFIX];
        const int named = key < 0 ? 0 : base_carrier_id(carriers[std::size_t(key)], carrier_path);
        int carrier = 0;
        int base = 0;
        if (a) {
            carrier = a->carrier;
            base = a->base;
            const int table_base = a->base != 0 ? a->base : a->carrier;
            if (named != 0 && named != table_base) ++differences[{a->leading, key}];
        } else if (named != 0) {
            carrier = named;
            ++taken[key];
        } else {
            fail("no carrier for prefix " + digits + " in the allocation table or the release");
        }
        entries.push_back({prefix, found->second, carrier, base});
    }
    if (entries.empty()) fail("the release gives no regions");

    std::vector<JphnEntry> index;
    index.reserve(entries.size());
    for (const Entry& e : entries)
        index.push_back({e.prefix, e.city_id, static_cast<quint16>(e.carrier), static_cast<quint16>(e.base)});
    const QByteArray file = write_jphn(index, cities);
    const quint32 count = static_cast<quint32>(entries.size());

    const QByteArray area_table = area_code_table(area_codes(places, cities, geocoding_path), release);
    const QByteArray sha = QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex();
    const QByteArray xz = xz_compress(file);
    if (!write_file(argv[2], xz)) fail(std::string("cannot write ") + argv[2]);

    const QString info =
        QString(
            "date: %1\n"
            "sha256: %2\n"
            "entries: %3\n"
            "cities: %4\n"
            "provinces: %5\n"
            "descriptions: %6\n"
            "file_bytes: %7\n"
            "xz_bytes: %8\n"
            "release: %9\n"
            "data: %10\n"
            "origin: Google %9 of %1, its published Chinese geocoding file (geocoding/zh/86.txt), "
            "Apache-2.0; carriers from Trellion's allocation table, checked against the release's "
            "carrier file (carrier/zh/86.txt)\n")
            .arg(date, QString::fromLatin1(sha))
            .arg(count)
            .arg(cities.size())
            .arg(provinces.size())
            .arg(descriptions.size())
            .arg(file.size())
            .arg(xz.size())
            .arg(release, dir);
    if (!write_file(argv[3], info.toUtf8())) fail(std::string("cannot write ") + argv[3]);
    if (!write_file(argv[4], area_table)) fail(std::string("cannot write ") + argv[4]);
    std::printf("%s", info.toUtf8().constData());

    // The carrier report: not part of the output files.
    for (const auto& [key, prefixes] : taken)
        std::printf("carrier taken from the release: 86%s %s, %d prefixes\n",
                    carriers[std::size_t(key)].digits.c_str(),
                    carriers[std::size_t(key)].text.toUtf8().constData(), prefixes);
    for (const auto& [lines, prefixes] : differences)
        std::printf("carrier differs, the table's kept: table %s, release 86%s %s, %d prefixes\n",
                    lines.first.c_str(), carriers[std::size_t(lines.second)].digits.c_str(),
                    carriers[std::size_t(lines.second)].text.toUtf8().constData(), prefixes);
    return 0;
}
