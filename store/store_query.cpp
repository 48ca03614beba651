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
