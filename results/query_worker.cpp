#include "results/query_worker.h"

#include "store/store_query.h"

#include <algorithm>
#include <cstring>

const char* sort_column(const QString& requested) {
    for (const char* field : FIELDS) {
        if (requested == QLatin1String(field)) return field;
    }
    return "id";
}

namespace {

// A row reached along a sort column's index comes in no useful storage order and costs about four
// times one reached through the filter's own index (measured on a one-million-row store).
constexpr double INDEX_WALK_COST = 4;

// The store's single-column indexes: each keeps its rows in (column, id) order, the list's order.
const char* sort_index(const char* column) {
    static const std::pair<const char*, const char*> indexes[] = {
        {"phone", "result_phone"}, {"carrier", "result_carrier"}, {"status", "result_status"}};
    for (const auto& [field, index] : indexes) {
        if (std::strcmp(column, field) == 0) return index;
    }
    return nullptr;
}

// How many rows a walk along the sort column's index reads, at most, to pass `rows` filtered rows,
// weighed against reading every filtered row and sorting them all: a walk pays off only when the
// page lies near either end of the list. Rows are assumed to be spread evenly over the index.
bool walk_pays_off(double all_rows, qint64 count, qint64 rows) {
    return static_cast<double>(rows) * all_rows / static_cast<double>(count) * INDEX_WALK_COST <
           static_cast<double>(count);
}

double all_rows(Connection& db) {
    // Ids are given in ascending order and rows are never deleted.
    Statement stmt = db.prepare(QStringLiteral("SELECT max(id) FROM results"));
    stmt.step();
    return static_cast<double>(stmt.column_int64(0));
}

}  // namespace

QueryAnswer answer_query(const QueryRequest& request, const CancelFlag& stop) {
    Connection db = read_connection(request.path);
    interrupt_when(db, &stop);
    // Count and page from the same snapshot, while the scan thread may be committing new rows.
    db.exec("BEGIN");

    QueryAnswer answer;
    answer.request = request.request;
    const qint64 size = std::max(1, request.size);
    answer.count = count_filtered(db, request.filters);
    answer.pages = std::max<qint64>(1, (answer.count + size - 1) / size);
    answer.page = std::clamp<qint64>(request.page, 0, answer.pages - 1);

    const char* column = sort_column(request.sort);
    const char* direction = request.descending ? "DESC" : "ASC";
    qint64 limit = size;
    qint64 offset = answer.page * size;
    const auto [where, params] = filter_sql(request.filters);
    const QString select = QStringLiteral("SELECT %1 FROM results").arg(QLatin1String(field_columns_sql()));
    QString sql;
    if (std::strcmp(column, "id") == 0) {
        sql =
            select + where + QStringLiteral(" ORDER BY id %1 LIMIT ? OFFSET ?").arg(QLatin1String(direction));
    } else {
        // Ties go by storage order, in both directions. The sort runs over (key, id) pairs only and
        // the page's rows are read afterwards: a deep page then costs a sort of small records, not
        // of whole rows.
        const QString order =
            QStringLiteral(" ORDER BY %1 %2, id ASC").arg(QLatin1String(column), QLatin1String(direction));
        const char* index = sort_index(column);
        if (index && !has_index(db, index)) index = nullptr;
        QString source = QStringLiteral("results");
        QString inner_order = order;
        if (index && !where.isEmpty() && answer.count > 0) {
            // A filtered page near either end of the list is found by walking the sort column's
            // index from that end, testing each row against the filters. From the far end the walk
            // runs in the opposite order and the page's rows are put back in order afterwards.
            const double rows = all_rows(db);
            const qint64 to_end = answer.count - offset;
            if (walk_pays_off(rows, answer.count, offset + size)) {
                source = QStringLiteral("results INDEXED BY %1").arg(QLatin1String(index));
            } else if (walk_pays_off(rows, answer.count, to_end)) {
                source = QStringLiteral("results INDEXED BY %1").arg(QLatin1String(index));
                inner_order =
                    QStringLiteral(" ORDER BY %1 %2, id DESC")
                        .arg(QLatin1String(column), QLatin1String(request.descending ? "ASC" : "DESC"));
                limit = std::min(size, to_end);
                offset = std::max<qint64>(0, to_end - size);
            }
        }
        sql = select + QStringLiteral(" WHERE id IN (SELECT id FROM ") + source + where + inner_order +
              QStringLiteral(" LIMIT ? OFFSET ?)") + order;
    }
    Statement stmt = db.prepare(sql);
    bind_texts(stmt, params);
    stmt.bind_int64(params.size() + 1, limit);
    stmt.bind_int64(params.size() + 2, offset);
    answer.rows.reserve(static_cast<int>(std::min<qint64>(size, answer.count)));
    while (stmt.step()) {
        answer.rows.append(ResultRow());
        read_result_row(stmt, 0, answer.rows.last());
    }
    stmt = Statement();
    db.exec("COMMIT");
    return answer;
}

SummaryAnswer answer_summary(const SummaryRequest& request, const CancelFlag& stop) {
    Connection db = read_connection(request.path);
    interrupt_when(db, &stop);
    SummaryAnswer answer;
    answer.request = request.request;
    answer.summary = summarize(db, request.filters);
    return answer;
}

QueryWorker::QueryWorker(QObject* parent)
    : QThread(parent),
      current_cancel_(std::make_shared<CancelFlag>(false)),
      summary_cancel_(std::make_shared<CancelFlag>(false)) {
    qRegisterMetaType<QueryRequest>();
    qRegisterMetaType<QueryAnswer>();
    qRegisterMetaType<SummaryRequest>();
    qRegisterMetaType<SummaryAnswer>();
}

QueryWorker::~QueryWorker() {
    shutdown();
    wait();
}

void QueryWorker::submit(const QueryRequest& request) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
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
    } catch (const AppError& error) {
        if (wanted()) emit(this->*failed)(request.request, error.message());
    } catch (const std::exception& error) {
        if (wanted()) emit(this->*failed)(request.request, store_failure(QString::fromUtf8(error.what())));
    }
}

void QueryWorker::run() {
    for (;;) {
        std::optional<QueryRequest> page;
        std::optional<SummaryRequest> summary;
        std::shared_ptr<CancelFlag> stop = std::make_shared<CancelFlag>(false);
        {
            std::unique_lock<std::mutex> lock(mutex_);
            condition_.wait(
                lock, [this] { return pending_.has_value() || pending_summary_.has_value() || closing_; });
            if (closing_) return;
            if (pending_) {
                page.swap(pending_);
                current_cancel_ = stop;
            } else {
                summary.swap(pending_summary_);
                summary_cancel_ = stop;
            }
        }
        if (page) {
            serve(*page, stop, answer_query, &QueryWorker::result, &QueryWorker::failed);
        } else {
            serve(*summary, stop, answer_summary, &QueryWorker::summary_result, &QueryWorker::summary_failed);
        }
    }
}
