#include "store/results_store.h"

#include "base/errors.h"
#include "base/file_error.h"
#include "base/platform.h"
#include "base/utf8_text.h"
#include "store/keyword.h"
#include "store/list_columns.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr int WRITER_BUSY_TIMEOUT_MS = 30000;
constexpr int READER_BUSY_TIMEOUT_MS = 5000;

// Created in this order; the whole schema is committed in one transaction. The result list reads a
// finished job's rows through its column table (list_columns.h), written while they arrive, and a
// store still being written row by row: the results table has no index of its own to keep up.
QByteArray results_table_sql() {
    return QByteArrayLiteral("CREATE TABLE results (id INTEGER PRIMARY KEY, ") + field_definitions_sql() +
           ')';
}
constexpr const char* OTHER_TABLES[] = {
    ("CREATE TABLE inputs (id INTEGER PRIMARY KEY, path TEXT, path_key TEXT UNIQUE, relative TEXT, "
     "size INTEGER)"),
    "CREATE TABLE seen (scope TEXT, phone TEXT, PRIMARY KEY (scope, phone)) WITHOUT ROWID",
};

// The library's message for the last failure on `db`; for a file that cannot be opened, the
// system's reason too, since "unable to open database file" alone does not say why.
QString library_message(sqlite3* db, int rc) {
    QString text = QString::fromUtf8(db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    const int system_errno = db != nullptr ? sqlite3_system_errno(db) : 0;
    if ((rc & 0xFF) == SQLITE_CANTOPEN && system_errno != 0) {
        text += QStringLiteral("（%1）").arg(errno_text(system_errno));
    }
    return text;
}

// contains_term(term, text…): 1 when any text holds the term (see Keyword); the keyword search of
// the result list. One call per row tests every searched column, at about a third of the cost of four
// LIKE patterns.
Keyword make_keyword(sqlite3_value* term) {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(term));
    const auto size = static_cast<std::size_t>(sqlite3_value_bytes(term));
    return Keyword(bytes != nullptr ? std::string_view(bytes, size) : std::string_view());
}

void contains_term(sqlite3_context* context, int argc, sqlite3_value** argv) {
    // The term is a bound value: it is prepared once per statement and kept beside it.
    auto* keyword = static_cast<Keyword*>(sqlite3_get_auxdata(context, 0));
    std::optional<Keyword> own;
    if (keyword == nullptr) {
        sqlite3_set_auxdata(context, 0, new Keyword(make_keyword(argv[0])),
                            [](void* data) { delete static_cast<Keyword*>(data); });
        keyword = static_cast<Keyword*>(sqlite3_get_auxdata(context, 0));
        if (keyword == nullptr) keyword = &own.emplace(make_keyword(argv[0]));
    }
    for (int i = 1; i < argc; ++i) {
        const auto* text = sqlite3_value_text(argv[i]);
        if (text == nullptr) continue;
        if (keyword->found_in(text, static_cast<std::size_t>(sqlite3_value_bytes(argv[i])))) {
            sqlite3_result_int(context, 1);
            return;
        }
    }
    sqlite3_result_int(context, 0);
}

// The functions that filter_sql's clauses use, on every connection to a store.
void register_store_functions(sqlite3* db, const QString& context) {
    const int rc = sqlite3_create_function_v2(db, "contains_term", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                              nullptr, &contains_term, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw AppError(context + QString::fromUtf8(sqlite3_errmsg(db)));
}

// Runs one statement during opening; failures become `context` followed by the library's message.
void run(sqlite3* db, const char* sql, const QString& context) {
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw AppError(context + library_message(db, rc));
}

// The text of the single value that a PRAGMA answers.
QString pragma_answer(sqlite3* db, const char* sql, const QString& context) {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    Statement stmt(raw);
    if (rc != SQLITE_OK) throw AppError(context + library_message(db, rc));
    const int step = sqlite3_step(raw);
    if (step != SQLITE_ROW) throw AppError(context + library_message(db, step));
    return stmt.column_text(0);
}

void remove_store_files(const QString& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        platform::remove_file(path + QLatin1String(suffix));
}

}  // namespace

QString location_text(const QString& province, const QString& city) {
    if (province == city) return province;
    return province + QLatin1Char(' ') + city;
}

RowStatus stored_status(std::string_view utf8) {
    if (const std::optional<RowStatus> status = status_of(utf8)) return *status;
    throw AppError(store_failure(QStringLiteral("结果库中的状态“%1”无法识别。")
                                     .arg(QString::fromUtf8(utf8.data(), int(utf8.size())))));
}

void read_result_row(const Statement& stmt, int first_column, ResultRow& row) {
    for (int column = 0; column < FIELD_COUNT; ++column) {
        const ResultField& info = result_field(column);
        if (info.text != nullptr) {
            row.*info.text = stmt.column_text(first_column + column);
        } else if (info.number != nullptr) {
            row.*info.number = stmt.column_int64(first_column + column);
        } else {
            row.status = stored_status(stmt.column_utf8(first_column + column));
        }
    }
}

Connection init_results(const QString& path, bool discarded) {
    const QString context = QStringLiteral("无法创建结果库 %1：").arg(path);
    const QByteArray native = platform::library_path(path);
    platform::EntryInfo info;
    const bool existed = platform::entry_info(path, false, info);

    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(native.constData(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    Connection db(raw);
    try {
        if (rc != SQLITE_OK) throw AppError(context + library_message(raw, rc));
        sqlite3_busy_timeout(raw, WRITER_BUSY_TIMEOUT_MS);
        register_store_functions(raw, context);
        // Pages of 64 KiB, set before the file gets its first page: a store of a million rows is then
        // written, logged and checkpointed in 2,600 pages instead of 41,000, each one a write into the
        // log and one more into the file, and the system's time for those writes halves.
        run(raw, "PRAGMA page_size=65536", context);
        if (discarded) {
            run(raw, "PRAGMA journal_mode=MEMORY", context);
            run(raw, "PRAGMA synchronous=OFF", context);
        } else {
            // Readers work beside the writer only with write-ahead logging: insist on it.
            const QString mode = pragma_answer(raw, "PRAGMA journal_mode=WAL", context);
            if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
                throw AppError(context + QStringLiteral("无法启用预写日志（WAL）模式。"));
            run(raw, "PRAGMA synchronous=NORMAL", context);
        }
        run(raw, "PRAGMA cache_size=-8192", context);
        // With the default threshold of 1000 pages nearly every commit would also checkpoint (two
        // fsyncs and a copy of each page into the database). At 2500 pages (a log of about 160 MiB)
        // a checkpoint copies a page that many commits changed only once, for a log file on the
        // temporary folder's disk, or in memory where that folder is memory-backed. The scan job's
        // store replaces these automatic checkpoints by its own (StoreWriter).
        run(raw, "PRAGMA wal_autocheckpoint=2500", context);
        run(raw, "BEGIN", context);
        run(raw, results_table_sql().constData(), context);
        for (const char* sql : OTHER_TABLES)
            run(raw, sql, context);
        run(raw, "COMMIT", context);
    } catch (...) {
        db.close();
        if (!existed) remove_store_files(path);
        throw;
    }
    return db;
}

QByteArray file_uri(const QString& absolute_path) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    // The name's own bytes; a Windows drive path gets the empty authority before it ("file:///C:/…").
    QByteArray bytes = platform::library_path(QDir::fromNativeSeparators(absolute_path));
    if (!bytes.startsWith('/')) bytes.prepend('/');
    QByteArray uri("file://");
    uri.reserve(uri.size() + bytes.size() * 3);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (keep) {
            uri += ch;
        } else {
            uri += '%';
            uri += HEX[c >> 4];
            uri += HEX[c & 0x0F];
        }
    }
    return uri;
}

Connection read_connection(const QString& path) {
    const QString context = QStringLiteral("无法打开结果库 %1：").arg(path);
    const QFileInfo info(path);
    QString absolute = info.canonicalFilePath();
    // A missing file has no canonical form; its absolute path still names it in the error.
    if (absolute.isEmpty()) absolute = info.absoluteFilePath();
    const QByteArray uri = file_uri(absolute) + "?mode=ro";

    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(uri.constData(), &raw,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    Connection db(raw);
    if (rc != SQLITE_OK) throw AppError(context + library_message(raw, rc));
    sqlite3_busy_timeout(raw, READER_BUSY_TIMEOUT_MS);
    register_store_functions(raw, context);
    run(raw, "PRAGMA query_only=ON", context);
    run(raw, "PRAGMA cache_size=-4096", context);
    // Pages read straight from the mapped file instead of being copied into the page cache: reading
    // every row of a one-million-row store takes 0.08 s of CPU instead of 0.14 s. Only address
    // space is reserved; the pages are the system's file cache.
    run(raw, "PRAGMA mmap_size=2147418112", context);
    return db;
}

std::pair<QString, QStringList> filter_sql(const Filters& filters) {
    QStringList conditions;
    QStringList params;
    const QString status = filters.status ? status_text(*filters.status) : QString();
    const std::pair<const char*, const QString*> exact[] = {
        {"province=?", &filters.province},
        {"city=?", &filters.city},
        {"carrier=?", &filters.carrier},
        {"status=?", &status},
    };
    for (const auto& [condition, value] : exact) {
        if (value->isEmpty()) continue;
        conditions << QLatin1String(condition);
        params << *value;
    }

    const QString term = filters.search.trimmed();
    if (!term.isEmpty()) {
        // The substring test of the keyword (see register_store_functions); the term is bound once.
        conditions << QStringLiteral("contains_term(?, phone, location, source, virtual)");
        params << term;
    }

    if (conditions.isEmpty()) return {};
    return {QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND ")), params};
}

void bind_texts(Statement& stmt, const QStringList& values, int first) {
    for (int i = 0; i < values.size(); ++i)
        stmt.bind_text(first + i, values[i]);
}

namespace {

// INSERT INTO results of `rows` rows of placeholders.
QString insert_sql(std::size_t rows) {
    const QString one = QStringLiteral("(?%1)").arg(QStringLiteral(", ?").repeated(FIELD_COUNT - 1));
    QStringList values;
    for (std::size_t i = 0; i < rows; ++i)
        values << one;
    return QStringLiteral("INSERT INTO results (%1) VALUES %2")
        .arg(QLatin1String(field_columns_sql()), values.join(QStringLiteral(", ")));
}

}  // namespace

ResultInserter::ResultInserter(Connection& db, ListColumnsWriter* columns)
    : db_(db),
      columns_(columns),
      stmt_(db.prepare(insert_sql(1))),
      group_stmt_(db.prepare(insert_sql(GROUP_ROWS))) {
    for (int column = 0; column < FIELD_COUNT; ++column) {
        if (result_field(column).number == nullptr && ListColumnsWriter::coded(Field(column)))
            shared_[std::size_t(column)] = std::make_unique<SharedTexts>();
    }
}

void ResultInserter::insert(const ResultRow* rows, std::size_t count) {
    if (count == 0) return;
    Transaction transaction(db_);
    try {
        std::size_t i = 0;
        for (; i + GROUP_ROWS <= count; i += GROUP_ROWS) {
            for (std::size_t k = 0; k < GROUP_ROWS; ++k)
                bind_row(group_stmt_, int(k) * FIELD_COUNT + 1, rows[i + k], k, texts_[k], codes_[k],
                         group_bound_[k]);
            group_stmt_.step();
            group_stmt_.reset();
            if (columns_ != nullptr) {
                for (std::size_t k = 0; k < GROUP_ROWS; ++k)
                    columns_->add(rows[i + k], texts_[k], codes_[k]);
            }
        }
        for (; i < count; ++i) {
            bind_row(stmt_, 1, rows[i], 0, texts_[0], codes_[0], single_bound_);
            stmt_.step();
            stmt_.reset();
            if (columns_ != nullptr) columns_->add(rows[i], texts_[0], codes_[0]);
        }
        transaction.commit();
    } catch (...) {
        // Whatever the column table took of these rows is no longer in the store.
        if (columns_ != nullptr) columns_->invalidate();
        throw;
    }
}

void ResultInserter::bind_row(Statement& stmt, int first, const ResultRow& row, std::size_t slot,
                              Texts& texts, Codes& codes, std::array<Bound, FIELD_COUNT>& bound) {
    const auto convert = [](const QString& text, std::string& out) { append_utf8(out, text); };
    for (int column = 0; column < FIELD_COUNT; ++column) {
        const ResultField& info = result_field(column);
        const auto at = static_cast<std::size_t>(column);
        Bound& held = bound[at];
        codes[at] = 0;
        if (info.number != nullptr) {
            texts[at] = {};
            const qint64 number = row.*info.number;
            if (held.set && held.data == nullptr && held.number == number) continue;
            stmt.bind_int64(first + column, number);
            held = {nullptr, 0, number, true};
            continue;
        }
        const QString& text = field_string(row, info);
        std::string& buffer = utf8_[slot][at];
        // Only the texts kept by the shared table stay unchanged where they are; the buffer's bytes
        // change from row to row.
        bool kept = false;
        if (SharedTexts* shared = shared_[at].get()) {
            const SharedTexts::Found found = shared->find(
                text, convert,
                [&](std::string_view utf8) {
                    return columns_ != nullptr ? columns_->code(info.field, utf8) : 0U;
                },
                buffer);
            texts[at] = found.utf8;
            codes[at] = found.code;
            kept = found.utf8.data() != buffer.data();
        } else {
            buffer.clear();
            append_utf8(buffer, text);
            texts[at] = buffer;
        }
        if (kept && held.set && held.data == texts[at].data() && held.size == texts[at].size()) continue;
        stmt.bind_utf8(first + column, texts[at].data(), static_cast<int>(texts[at].size()));
        held = {kept ? texts[at].data() : nullptr, texts[at].size(), 0, kept};
    }
}
