#include "store/store_query.h"

namespace {

// The steps between two looks at the stop flag: a cancelled statement stops within this many.
constexpr int PROGRESS_STEPS = 1000;

int stop_requested(void* flag) {
    return is_cancelled(static_cast<const CancelFlag*>(flag)) ? 1 : 0;
}

}  // namespace

void interrupt_when(Connection& db, const CancelFlag* stop) {
    sqlite3_progress_handler(db.get(), PROGRESS_STEPS, &stop_requested,
                             const_cast<void*>(static_cast<const void*>(stop)));
}

qint64 count_filtered(Connection& db, const Filters& filters) {
    const auto [where, params] = filter_sql(filters);
    Statement stmt = db.prepare(QStringLiteral("SELECT count(*) FROM results") + where);
    bind_texts(stmt, params);
    stmt.step();
    return stmt.column_int64(0);
}

std::pair<QString, QStringList> filters_after(const Filters& filters, qint64 after_id) {
    auto clause = filter_sql(filters);
    if (after_id <= 0) return clause;
    // A number of our own, not a value from outside: written into the statement so that the library
    // starts its walk of the table at that id.
    const QString after = QStringLiteral("id>%1").arg(after_id);
    clause.first = clause.first.isEmpty() ? QStringLiteral(" WHERE ") + after
                                          : clause.first + QStringLiteral(" AND ") + after;
    return clause;
}
