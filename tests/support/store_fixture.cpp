/*
 * Derives result rows from their index alone, so a test knows what row i holds without reading the
 * store. Rows reach a store in one go with the list's column table, in batches without it, or step
 * by step through WritingStore. passes_filters() judges a row in memory, which gives tests an
 * answer to compare with a store's query.
 */
#include "support/store_fixture.h"

#include "store/list_columns.h"

#include <QTemporaryDir>

namespace {

struct Region {
    const char* province;
    const char* city;
    const char* carrier;
};

// The last region is empty, so rows 5, 11, 17 and so on have no place or carrier.
constexpr Region REGIONS[] = {
    {"广东", "深圳", "中国移动"}, {"广东", "广州", "中国联通"}, {"北京", "北京", "中国电信"},
    {"浙江", "杭州", "中国移动"}, {"四川", "成都", "中国广电"}, {"", "", ""},
};
constexpr int REGION_COUNT = sizeof(REGIONS) / sizeof(REGIONS[0]);

}  // namespace

ResultRow generated_row(int i) {
    ResultRow row;
    const Region& region = REGIONS[i % REGION_COUNT];
    // Numbers spread over the range, not in storage order.
    const qint64 number = 13000000000LL + (static_cast<qint64>(i) * 7919 % 100000000LL);
    // Row 1 gets 13000007919, and row 12628 is the first to wrap round, to 13000001132. As 7919
    // shares no factor with 100000000, numbers repeat only after 100 million rows.
    row.phone = QString::number(number);
    row.province = QString::fromUtf8(region.province);
    row.city = QString::fromUtf8(region.city);
    row.carrier = QString::fromUtf8(region.carrier);
    row.location = row.province.isEmpty() ? QString() : location_text(row.province, row.city);
    row.virtual_ = i % 97 == 0 ? QStringLiteral("小米移动") : QString();
    row.status =
        row.province.isEmpty() ? (i % 2 ? RowStatus::Unlisted : RowStatus::Invalid) : RowStatus::Matched;
    row.source = QStringLiteral("/data/名单_%1.csv").arg(i % 3);
    row.sheet = i % 4 == 0 ? QStringLiteral("Sheet1") : QString();
    row.row_no = i + 1;
    row.col_no = i % 5 + 1;
    row.raw = QStringLiteral("raw-%1").arg(i % 50, 2, 10, QLatin1Char('0'));
    return row;
}

std::vector<ResultRow> generated_rows(int count) {
    std::vector<ResultRow> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        rows.push_back(generated_row(i));
    return rows;
}

// As a job leaves its store: the list's column table written beside the rows, finished after the
// last.
void write_store(const QString& path, const std::vector<ResultRow>& rows) {
    Connection db = init_results(path);
    ListColumnsWriter columns(db);
    ResultInserter inserter(db, &columns);
    db.exec("BEGIN");
    inserter.insert(rows);
    // Finished before the commit, so that the rows and their column table appear together.
    columns.finish();
    db.exec("COMMIT");
}

void write_generated_store(const QString& path, int count) {
    Connection db = init_results(path);
    ResultInserter inserter(db);
    db.exec("BEGIN");
    // Only one batch is held in memory at a time: 25000 rows go in as 10000, 10000 and 5000, all
    // in one transaction.
    constexpr int BATCH = 10000;
    std::vector<ResultRow> batch;
    for (int first = 0; first < count; first += BATCH) {
        batch.clear();
        for (int i = first; i < std::min(count, first + BATCH); ++i)
            batch.push_back(generated_row(i));
        inserter.insert(batch);
    }
    db.exec("COMMIT");
}

const QString& large_store() {
    // Static, so the folder outlasts every use of the path and is removed when the program exits.
    // It comes before `path`, whose initializer needs it.
    static const QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("large.sqlite"));
        write_generated_store(file, LARGE_ROWS);
        return file;
    }();
    return path;
}

bool passes_filters(const ResultRow& row, const Filters& f) {
    if (!f.province.isEmpty() && row.province != f.province) return false;
    if (!f.city.isEmpty() && row.city != f.city) return false;
    if (!f.carrier.isEmpty() && row.carrier != f.carrier) return false;
    if (f.status && row.status != *f.status) return false;
    const QString term = f.search.trimmed();
    if (term.isEmpty()) return true;
    // A hit in one of these four texts is enough; the search does not look at `raw` or the
    // carrier.
    for (const QString* text : {&row.phone, &row.location, &row.source, &row.virtual_}) {
        if (text->contains(term, Qt::CaseInsensitive)) return true;
    }
    return false;
}

WritingStore::WritingStore(const QString& path, std::size_t chunk_rows)
    : path_(path), db_(init_results(path)), columns_(db_, chunk_rows), inserter_(db_, &columns_) {}

// `rows` must begin with the rows already added, and `count` must not be below stored_, since the
// unsigned difference would wrap round.
void WritingStore::grow_to(const std::vector<ResultRow>& rows, std::size_t count) {
    inserter_.insert(rows.data() + stored_, count - stored_);
    stored_ = count;
}

// Reads through a connection of its own, not db_, and gives 0 when no column table can be opened.
qint64 WritingStore::rows_in_chunks() const {
    Connection reader = read_connection(path_);
    const auto table = ListColumns::open_written(reader, qint64(stored_));
    return table ? table->rows() : 0;
}
