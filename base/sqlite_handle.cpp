/*
 * Wraps SQLite connections, statements and transactions in owning objects and turns failed calls
 * into AppError. A Connection prepares Statements, which are bound, stepped and then read column
 * by column. Errors pass through sqlite_reason, which picks the wording from the connection's last
 * error, so it has to run before another call on that connection replaces it. A Transaction holds
 * a reference to its Connection, which must outlive it.
 */
#include "base/sqlite_handle.h"

#include "base/errors.h"
#include "base/file_error.h"

#include <cerrno>

Connection& Connection::operator=(Connection&& other) noexcept {
    // Without this test, self-assignment would close the handle and then keep nothing.
    if (this != &other) {
        close();
        db_ = other.db_;
        other.db_ = nullptr;
    }
    return *this;
}

void Connection::close() noexcept {
    if (db_ != nullptr) {
        // The _v2 form defers the close until every statement of the connection is finalised.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

void Connection::exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // The text is made before the free, since sqlite_reason may read the message.
        const QString text = sqlite_reason(db_, message);
        sqlite3_free(message);
        throw AppError(store_failure(text));
    }
}

Statement Connection::prepare(const QString& sql) {
    // The temporary UTF-8 array lives until the full expression ends, so the pointer holds
    // throughout the call.
    return prepare(sql.toUtf8().constData());
}

Statement Connection::prepare(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    // Length -1 reads up to the terminating NUL. With no tail pointer requested, only the first
    // statement in the text is compiled.
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        throw_store_error(db_);
    }
    return Statement(stmt);
}

Transaction::Transaction(Connection& db) : db_(db), owned_(!db.in_transaction()) {
    // Inside an open transaction no BEGIN is sent, because SQLite refuses a nested one.
    if (owned_) db_.exec("BEGIN");
}

Transaction::~Transaction() {
    // Calls the library directly because Connection::exec throws, and an exception leaving a
    // destructor would end the program.
    if (owned_ && db_.in_transaction()) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    if (owned_ && db_.in_transaction()) db_.exec("COMMIT");
    // Reached only if COMMIT did not throw. After a failed COMMIT the guard still owns the
    // transaction, and the destructor rolls it back if it is still open.
    owned_ = false;
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(stmt_);
        stmt_ = other.stmt_;
        other.stmt_ = nullptr;
    }
    return *this;
}

void Statement::bind_text(int index, const QString& text) {
    // This array dies on return, hence SQLITE_TRANSIENT below, which makes SQLite take its own
    // copy.
    const QByteArray utf8 = text.toUtf8();
    // constData() of an empty array is "", never null, so an empty text stays text, not NULL.
    if (sqlite3_bind_text(stmt_, index, utf8.constData(), utf8.size(), SQLITE_TRANSIENT) != SQLITE_OK)
        throw_store_error(sqlite3_db_handle(stmt_));
}

void Statement::bind_utf8(int index, const char* data, int size) {
    // A null pointer would bind NULL, so it is replaced by an empty text; size must then be 0.
    if (sqlite3_bind_text(stmt_, index, data != nullptr ? data : "", size, SQLITE_STATIC) != SQLITE_OK)
        throw_store_error(sqlite3_db_handle(stmt_));
}

void Statement::bind_int64(int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) throw_store_error(sqlite3_db_handle(stmt_));
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    sqlite3* db = sqlite3_db_handle(stmt_);
    // Composed before the reset, while the connection's error state still describes this step.
    const QString message = store_error_message(db);
    sqlite3_reset(stmt_);
    throw AppError(message);
}

QString Statement::column_text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    // The length is asked for after sqlite3_column_text, which may convert the value, so it counts
    // the UTF-8 bytes.
    return QString::fromUtf8(text, sqlite3_column_bytes(stmt_, column));
}

std::string_view Statement::column_utf8(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return text != nullptr ? std::string_view(text, std::size_t(sqlite3_column_bytes(stmt_, column)))
                           : std::string_view();
}

QString store_failure(const QString& detail) {
    return QStringLiteral("结果库操作失败：%1").arg(detail);
}

QString sqlite_reason(sqlite3* db, const char* library_text) {
    const int system = sqlite3_system_errno(db);
    // The low byte of an extended code is its primary code: SQLITE_IOERR_WRITE, 778, gives 10,
    // SQLITE_IOERR.
    switch (sqlite3_extended_errcode(db) & 0xFF) {
        case SQLITE_FULL:
            return errno_explained(system != 0 ? system : ENOSPC);
        case SQLITE_IOERR:
            return errno_explained(system != 0 ? system : EIO);
        case SQLITE_CANTOPEN:
        case SQLITE_READONLY:
        case SQLITE_PERM:
            // Without a system error number these cases fall through to the library's own text at
            // the end.
            if (system != 0) return errno_explained(system);
            break;
        case SQLITE_NOMEM:
            return QStringLiteral("内存不足。");
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return QStringLiteral("结果库正被其他程序占用，请稍后再试。");
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return QStringLiteral("结果库文件已损坏。");
        default:
            break;
    }
    return QString::fromUtf8(library_text != nullptr ? library_text : sqlite3_errmsg(db));
}

QString store_error_message(sqlite3* db) {
    return store_failure(sqlite_reason(db));
}

void throw_store_error(sqlite3* db) {
    throw AppError(store_error_message(db));
}
