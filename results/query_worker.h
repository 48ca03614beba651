#pragma once

#include "base/errors.h"
#include "results/list_order.h"
#include "store/results_store.h"
#include "store/store_summary.h"

#include <QMetaType>
#include <QString>
#include <QThread>
#include <QVector>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// One page request of the result list.
struct QueryRequest {
    qint64 request = 0;
    QString path;
    Filters filters;
    // Wanted page from 0; the answer says which page was served.
    qint64 page = 0;
    // Rows per page, at least 1.
    int size = 200;
    SortKey sort;  // none: the store's order

    bool descending = false;
};

// The answer to one request: the filtered count and one page of rows in the requested order.
struct QueryAnswer {
    qint64 request = 0;
    qint64 count = 0;
    qint64 pages = 1;
    qint64 page = 0;
    QVector<ResultRow> rows;
};

// A summary of the rows that pass the list's filters (counts by status, carrier, province, city).
struct SummaryRequest {
    qint64 request = 0;
    QString path;
    Filters filters;
};

struct SummaryAnswer {
    qint64 request = 0;
    StoreSummary summary;
};

Q_DECLARE_METATYPE(QueryRequest)
Q_DECLARE_METATYPE(QueryAnswer)
Q_DECLARE_METATYPE(SummaryRequest)
Q_DECLARE_METATYPE(SummaryAnswer)

// Answers one request on its own read-only connection, count and page from one snapshot. While
// `stop` is set a running statement is interrupted. With `order`, the ordered ids of a sorted or
// filtered list are kept there for the next request of the same store state, filters and order.
// Throws AppError.
QueryAnswer answer_query(const QueryRequest& request, const CancelFlag& stop, ListOrder* order = nullptr);

// Answers one summary request on its own read-only connection. While `stop` is set a running
// statement is interrupted. Throws AppError.
SummaryAnswer answer_summary(const SummaryRequest& request, const CancelFlag& stop);

// The query service behind the result list: one long-lived thread, started with the window and shut
// down when it closes, that serves only the newest request of each kind, pages and summaries, one
// request at a time (a waiting page before a waiting summary). `submit` replaces a waiting page
// request and interrupts a running one, `submit_summary` does the same for summaries; a request that
// was replaced or interrupted never answers.
class QueryWorker : public QThread {
    Q_OBJECT
public:
    explicit QueryWorker(QObject* parent = nullptr);
    ~QueryWorker() override;

    // GUI thread: replaces a waiting request, cancels the running one and wakes the thread.
    void submit(const QueryRequest& request);
    // GUI thread: the same for a summary request; page requests are not touched.
    void submit_summary(const SummaryRequest& request);
    // GUI thread: drops the waiting request, cancels the running one and lets the thread end.
    void shutdown();

    // Test seam: when set, called on the worker's thread once a request has its answer or its
    // error, just before the worker decides whether it is still wanted. Set before start().
    std::function<void()> before_reply;

signals:
    void result(const QueryAnswer& answer);
    void failed(qint64 request, const QString& message);
    void summary_result(const SummaryAnswer& answer);
    void summary_failed(qint64 request, const QString& message);

protected:
    void run() override;

private:
    // Runs `answer` for one request and emits its answer or error unless the request was replaced.
    template <typename Request, typename Answer, typename Result, typename Failed>
    void serve(const Request& request, const std::shared_ptr<CancelFlag>& stop, Answer answer, Result result,
               Failed failed);

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    std::optional<QueryRequest> pending_;
    std::shared_ptr<CancelFlag> current_cancel_;
    std::optional<SummaryRequest> pending_summary_;
    std::shared_ptr<CancelFlag> summary_cancel_;
    bool closing_ = false;
    ListOrder order_;  // used on the worker's thread only
};
