/*
 * Answers page and summary requests over a results store and runs them one at a time on a
 * background thread. answer_query takes the count and the rows inside one transaction and picks
 * between a plain range of ids and a list of ordered ids for filters or sorts. submit and
 * submit_summary leave the newest request in a slot under mutex_, set the flag of the one taken
 * before it and wake run. run takes a request out, installs a fresh flag for it and hands both to
 * serve, which emits the answer or the error only while that flag is still clear.
 */
#include "results/query_worker.h"

#include "base/error_text.h"
#include "store/store_query.h"

#include <algorithm>

namespace {

// Reads the rows of the first `count` of `ids`, in that order.
void read_rows(Connection& db, const qint64* ids, qint64 count, QVector<ResultRow>& rows) {
    Statement stmt = db.prepare(
        QStringLiteral("SELECT %1 FROM results WHERE id=?").arg(QLatin1String(field_columns_sql())));
    rows.reserve(static_cast<int>(count));
    for (qint64 i = 0; i < count; ++i) {
        stmt.bind_int64(1, ids[i]);
        // An id that has no row is passed over, so rows can end up shorter than count.
        if (stmt.step()) {
            rows.append(ResultRow());
            read_result_row(stmt, 0, rows.last());
        }
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so this
        // has to come before the next id.
        stmt.reset();
    }
}

qint64 single_value(Connection& db, const char* sql) {
    Statement stmt = db.prepare(sql);
    stmt.step();
    return stmt.column_int64(0);
}

}  // namespace

QueryAnswer answer_query(const QueryRequest& request, const CancelFlag& stop, ListOrder* order) {
    Connection db = read_connection(request.path);
    interrupt_when(db, &stop);
    // Count and page from the same snapshot, while the scan thread may be committing new rows.
    Transaction snapshot(db);

    QueryAnswer answer;
    answer.request = request.request;
    // A size of 0 or less becomes 1, which keeps the page division below from dividing by zero.
    const qint64 size = std::max(1, request.size);
    const auto [where, params] = filter_sql(request.filters);

    if (where.isEmpty() && !request.sort) {
        // Every row in id order: a job only ever appends rows, with ids from 1 on, so a page is a
        // range of ids and the highest id is the count, found at the end of the table instead of by
        // reading every page of it (once a second while a job runs). A store whose ids start
        // elsewhere is counted and paged row by row.
        const qint64 max_id = single_value(db, "SELECT coalesce(max(id), 0) FROM results");
        const bool numbered = single_value(db, "SELECT coalesce(min(id), 1) FROM results") == 1;
        answer.count = numbered ? max_id : single_value(db, "SELECT count(*) FROM results");
        // Rounds up: 401 rows at 200 a page give (401 + 199) / 200 = 3 pages. An empty list still
        // has one page.
        answer.pages = std::max<qint64>(1, (answer.count + size - 1) / size);
        // A page past the end becomes the last page, for instance when the list got shorter since
        // the page number was chosen.
        answer.page = std::clamp<qint64>(request.page, 0, answer.pages - 1);
        const qint64 skip = answer.page * size;
        Statement stmt = db.prepare(
            QStringLiteral("SELECT %1 FROM results WHERE id BETWEEN ? AND ? ORDER BY id %2")
                .arg(QLatin1String(field_columns_sql()), QLatin1String(request.descending ? "DESC" : "ASC")));
        if (numbered || answer.count == 0) {
            // Descending pages count back from max_id. With 450 rows and size 200, page 0 covers
            // ids 251 to 450 and page 2 covers -149 to 50, where the ids below 1 match nothing.
            const qint64 low = request.descending ? max_id - skip - size + 1 : skip + 1;
            stmt.bind_int64(1, low);
            stmt.bind_int64(2, low + size - 1);
        } else {
            // Not numbered from 1 (a store not written by a job): count along the ids.
            stmt = db.prepare(QStringLiteral("SELECT %1 FROM results ORDER BY id %2 LIMIT ? OFFSET ?")
                                  .arg(QLatin1String(field_columns_sql()),
                                       QLatin1String(request.descending ? "DESC" : "ASC")));
            stmt.bind_int64(1, size);
            stmt.bind_int64(2, skip);
        }
        answer.rows.reserve(static_cast<int>(std::min<qint64>(size, answer.count)));
        while (stmt.step()) {
            answer.rows.append(ResultRow());
            read_result_row(stmt, 0, answer.rows.last());
        }
    } else {
        // Used when the caller passes no order. It is declared outside the call so that it lives
        // as long as ids, which may refer into it.
        ListOrder own;
        const std::vector<qint64>& ids =
            (order != nullptr ? *order : own)
                .ids(db, request.path, single_value(db, "SELECT max(id) FROM results"), request.filters,
                     request.sort, request.descending, stop);
        answer.count = static_cast<qint64>(ids.size());
        answer.pages = std::max<qint64>(1, (answer.count + size - 1) / size);
        answer.page = std::clamp<qint64>(request.page, 0, answer.pages - 1);
        const qint64 first = answer.page * size;
        // The last page is cut to what is left: 450 ids at size 200 leave 50 for page 2. An empty
        // list reads 0 rows.
        read_rows(db, ids.data() + first, std::min(size, answer.count - first), answer.rows);
    }
    snapshot.commit();
    return answer;
}

SummaryAnswer answer_summary(const SummaryRequest& request, const CancelFlag& stop) {
    Connection db = read_connection(request.path);
    interrupt_when(db, &stop);
    SummaryAnswer answer;
    answer.request = request.request;
    answer.summary = summarize(db, request.filters, stop);
    return answer;
}

// Both flags exist from the start because submit, submit_summary and shutdown store into them
// without a null check, possibly before a request has run.
QueryWorker::QueryWorker(QObject* parent)
    : QThread(parent),
      current_cancel_(std::make_shared<CancelFlag>(false)),
      summary_cancel_(std::make_shared<CancelFlag>(false)) {
    // The signals leave from the worker's thread, and a queued connection can carry these types
    // only once they are registered.
    qRegisterMetaType<QueryRequest>();
    qRegisterMetaType<QueryAnswer>();
    qRegisterMetaType<SummaryRequest>();
    qRegisterMetaType<SummaryAnswer>();
}

// wait blocks until run has returned, so the mutex, the flags and order_ are not destroyed while
// the thread still uses them.
QueryWorker::~QueryWorker() {
    shutdown();
    wait();
}

void QueryWorker::submit(const QueryRequest& request) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The flag is set under the same lock that replaces the request. Otherwise run could take
        // the new request and install its flag in between, and the new request would be the one
        // cancelled.
        current_cancel_->store(true);
        pending_ = request;
    }
    condition_.notify_one();
}

void QueryWorker::submit_summary(const SummaryRequest& request) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        summary_cancel_->store(true);
        pending_summary_ = request;
    }
    condition_.notify_one();
}

void QueryWorker::shutdown() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
        current_cancel_->store(true);
        summary_cancel_->store(true);
        pending_.reset();
        pending_summary_.reset();
    }
    condition_.notify_one();
}

// One path for both kinds of request: result and failed point to the signals to emit. A statement
// that is interrupted and throws ends in the catch, where the set flag keeps it silent.
template <typename Request, typename Answer, typename Result, typename Failed>
void QueryWorker::serve(const Request& request, const std::shared_ptr<CancelFlag>& stop, Answer answer,
                        Result result, Failed failed) {
    // A request replaced while it ran stays silent, even when it got to its end.
    const auto wanted = [this, &stop] {
        if (before_reply) before_reply();
        return !stop->load();
    };
    try {
        auto reply = answer(request, *stop);
        if (wanted()) emit(this->*result)(reply);
    } catch (const std::exception& error) {
        if (wanted()) emit(this->*failed)(request.request, error_text(error, store_failure));
    }
}

void QueryWorker::run() {
    for (;;) {
        std::optional<QueryRequest> page;
        std::optional<SummaryRequest> summary;
        // Shared with the submitting thread, which sets it while serve reads it. A new flag for
        // each request keeps an earlier cancel from reaching a later one.
        std::shared_ptr<CancelFlag> stop = std::make_shared<CancelFlag>(false);
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The condition is tested before sleeping too, so a request submitted while another
            // was being served is not missed.
            condition_.wait(
                lock, [this] { return pending_.has_value() || pending_summary_.has_value() || closing_; });
            if (closing_) return;
            if (pending_) {
                // page is still empty here, so the swap also empties the slot, and the same
                // request is not taken twice.
                page.swap(pending_);
                current_cancel_ = stop;
            } else {
                summary.swap(pending_summary_);
                summary_cancel_ = stop;
            }
        }
        if (page) {
            const auto answer = [this](const QueryRequest& request, const CancelFlag& cancel) {
                return answer_query(request, cancel, &order_);
            };
            serve(*page, stop, answer, &QueryWorker::result, &QueryWorker::failed);
        } else {
            serve(*summary, stop, answer_summary, &QueryWorker::summary_result, &QueryWorker::summary_failed);
        }
    }
}
