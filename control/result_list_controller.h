#pragma once

#include "results/query_worker.h"
#include "store/results_store.h"
#include "store/store_summary.h"

#include <QObject>
#include <QString>

class QTimer;

// The result list's state and its rule for asking the query service, without a widget: the store of
// the current job, the filters (keyword included), the page and page size, the sort, and the numbers
// of the newest page and summary requests. The window binds its controls to it.
//
// The rule: a change of filters or page size goes back to the first page and asks once the changes
// pause (DEBOUNCE_MS); a page move, a sort or a newly ready store asks at once. One request of each
// kind is outstanding: a newer one supersedes it, and an answer to anything but the newest request is
// dropped. While a job runs, the list (and the summary when on show) is asked again every REFRESH_MS,
// each kind only once its last request has answered. Nothing is asked before the store is ready or
// after close().

class ResultListController : public QObject {
    Q_OBJECT
public:
    static constexpr int DEBOUNCE_MS = 300;
    static constexpr int REFRESH_MS = 1000;

    // Starts the query service, which lives as long as the controller (or until close()).
    explicit ResultListController(QObject* parent = nullptr);
    ~ResultListController() override;

    // ---- The store.
    // A new job's store at `path`, not ready yet: older answers are dropped and the page and the
    // count go back to 0.
    void new_store(const QString& path);
    // The store exists: asks for the page (and the summary when on show) at once.
    void store_ready();
    const QString& store_path() const { return store_path_; }
    bool store_is_ready() const { return ready_; }

    // ---- What the list shows.
    // New filters or page size: the first page, asked for once the changes pause.
    void change_filters(const Filters& filters, int page_size);
    // The filters and page size the view starts with; asks for nothing.
    void set_filters(const Filters& filters, int page_size);
    // The page `delta` pages on, kept within the pages of the last answer; asks at once.
    void move_page(int delta);
    // The page `page` (from 0); asks at once.
    void jump_page(int page);
    // Sorts by the result field of `column`: ascending; descending when that is the sort already; the
    // stored order again after descending. Back to the first page, asked at once. False (and nothing
    // changes) for a column that is no field.
    bool sort_by(int column);
    // The summary on show (true) or the list; showing it asks for it at once.
    void set_summary_shown(bool shown);
    // Asks for the current page at once, and for the summary when on show.
    void refresh();
    // A job (or an export) runs: the refresh rule applies while it does.
    void set_job_running(bool running);
    // The window closes: no request is sent any more and the timers stop.
    void close();
    // Ends the query service once nothing may ask any more: true once its thread has ended within
    // `wait_ms` (negative: as long as it takes); ask again later otherwise.
    bool end_service(int wait_ms);

    const Filters& filters() const { return filters_; }
    int page() const { return page_; }
    int pages() const { return pages_; }
    int page_size() const { return page_size_; }
    // Rows passing the filters, from the last answer.
    qint64 count() const { return count_; }
    SortKey sort() const { return sort_; }
    bool descending() const { return descending_; }
    bool summary_shown() const { return summary_shown_; }

    // The newest page request's number, and whether it is still unanswered.
    qint64 request_number() const { return request_number_; }
    bool page_busy() const { return page_busy_; }
    // The same for the summary.
    qint64 summary_number() const { return summary_number_; }
    bool summary_busy() const { return summary_busy_; }
    // A filter change waits for the pause before it asks.
    bool debouncing() const;

    QueryWorker* query_worker() const { return worker_; }
    const QTimer* debounce_timer() const { return debounce_; }
    const QTimer* refresh_timer() const { return refresh_timer_; }

signals:
    // The answer to the newest page request; page(), pages() and count() are already its own.
    void page_ready(const QueryAnswer& answer);
    // The newest page request failed: the message for the log ("读取结果列表失败：…").
    void page_failed(const QString& message);
    // The answer to the newest summary request; `province` is the province filter it was asked with.
    void summary_ready(const StoreSummary& summary, const QString& province);
    // The newest summary request failed: the message for the log ("读取统计失败：…").
    void summary_failed(const QString& message);

private:
    void request_page();
    void request_summary();
    void page_answered(const QueryAnswer& answer);
    void page_refused(qint64 request, const QString& message);
    void summary_answered(const SummaryAnswer& answer);
    void summary_refused(qint64 request, const QString& message);
    void refresh_running();

    QueryWorker* worker_ = nullptr;
    QTimer* debounce_ = nullptr;
    QTimer* refresh_timer_ = nullptr;

    QString store_path_;
    bool ready_ = false;
    bool closed_ = false;
    bool job_running_ = false;
    bool summary_shown_ = false;

    Filters filters_;
    int page_size_ = 500;
    int page_ = 0;
    int pages_ = 1;
    qint64 count_ = 0;
    SortKey sort_;
    bool descending_ = false;

    qint64 request_number_ = 0;
    bool page_busy_ = false;
    qint64 summary_number_ = 0;
    bool summary_busy_ = false;
    // The province filter of the newest summary request: its cities are the ones shown.
    QString summary_province_;
};
