#pragma once

#include <QString>

#include <sqlite3.h>

#include <cstdint>
#include <string_view>

// Owners of SQLite handles. They close or finalise what they hold on every path out of a scope, so
// an exception thrown half-way through a store operation leaks nothing. Failures throw AppError with
// a complete Chinese message that carries the database library's own text.

class Statement;

// One connection (sqlite3*). Move-only; closed by the destructor.
class Connection {
public:
    Connection() = default;
    explicit Connection(sqlite3* db) noexcept : db_(db) {}
    ~Connection() { close(); }
    Connection(Connection&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* get() const noexcept { return db_; }
    explicit operator bool() const noexcept { return db_ != nullptr; }
    // Closes the connection; statements still open keep it alive until they are finalised.
    void close() noexcept;

    // Runs one or more statements that return no rows.
    void exec(const char* sql);
    Statement prepare(const QString& sql);
    Statement prepare(const char* sql);

    // True while a transaction opened by BEGIN is still open.
    bool in_transaction() const noexcept { return db_ != nullptr && sqlite3_get_autocommit(db_) == 0; }

private:
    sqlite3* db_ = nullptr;
};

// One prepared statement (sqlite3_stmt*). Move-only; finalised by the destructor.
class Statement {
public:
    Statement() = default;
    explicit Statement(sqlite3_stmt* stmt) noexcept : stmt_(stmt) {}
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(Statement&& other) noexcept : stmt_(other.stmt_) { other.stmt_ = nullptr; }
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const noexcept { return stmt_; }

    // Binds a copy of the text (index from 1).
    void bind_text(int index, const QString& text);
    // Binds UTF-8 bytes that stay valid until the next step or reset (no copy).
    void bind_utf8(int index, const char* data, int size);
    void bind_int64(int index, std::int64_t value);

    // Advances: true when a row is available, false when the statement is done.
    bool step();
    // Makes the statement ready to run again; the bindings stay.
    void reset() noexcept { sqlite3_reset(stmt_); }

    QString column_text(int column) const;
    // The column's UTF-8 bytes, valid until the next step, reset or column call.
    std::string_view column_utf8(int column) const;
    std::int64_t column_int64(int column) const noexcept { return sqlite3_column_int64(stmt_, column); }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// A transaction for the length of a scope. It begins one on the connection unless one is open
// already, and then works inside that one, which its opener commits or rolls back. What it began and
// did not commit is rolled back when the scope is left (by an error); a failure of that rollback is
// not reported, the error on the way out is.
class Transaction {
public:
    explicit Transaction(Connection& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Commits what this guard began; nothing for a transaction it joined, or one the library already
    // ended (an interrupted statement may roll it back). Throws AppError.
    void commit();

private:
    Connection& db_;
    bool owned_;
};

// "结果库操作失败：" followed by `detail`.
QString store_failure(const QString& detail);
// Why the last operation on `db` failed: in the words of the system error table where the system
// failed (a full disk, an I/O error, no access), in Chinese for a busy or damaged file or too little
// memory; otherwise the library's own text (`library_text`, or its message for `db`), which names
// what a statement did wrong.
QString sqlite_reason(sqlite3* db, const char* library_text = nullptr);
// The Chinese message for a failed store operation on `db`: "结果库操作失败：" and sqlite_reason.
QString store_error_message(sqlite3* db);
[[noreturn]] void throw_store_error(sqlite3* db);
