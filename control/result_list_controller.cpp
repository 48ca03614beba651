/*
 * Holds what the result list shows and turns each change into a numbered request to a query
 * worker. Changes update the fields first, then reach request_page() and request_summary()
 * directly, through the debounce timer or by the periodic tick. Answers return as signals and
 * count only if they carry the newest number of their kind. For each job new_store() comes first,
 * then store_ready(), which opens the way for requests.
 */
#include "control/result_list_controller.h"

#include <QTimer>

#include <algorithm>

ResultListController::ResultListController(QObject* parent) : QObject(parent) {
    worker_ = new QueryWorker(this);
    // These connections are automatic, so the slots run in the controller's thread whichever
    // thread emits, and the fields need no lock.
    connect(worker_, &QueryWorker::result, this, &ResultListController::page_answered);
    connect(worker_, &QueryWorker::failed, this, &ResultListController::page_refused);
    connect(worker_, &QueryWorker::summary_result, this, &ResultListController::summary_answered);
    connect(worker_, &QueryWorker::summary_failed, this, &ResultListController::summary_refused);
    worker_->start();

    debounce_ = new QTimer(this);
    debounce_->setSingleShot(true);
    debounce_->setInterval(DEBOUNCE_MS);
    connect(debounce_, &QTimer::timeout, this, &ResultListController::refresh);
    refresh_timer_ = new QTimer(this);
    refresh_timer_->setInterval(REFRESH_MS);
    connect(refresh_timer_, &QTimer::timeout, this, &ResultListController::refresh_running);
    refresh_timer_->start();
}

ResultListController::~ResultListController() {
    // Waits without a limit, because the worker is a child of this object and its thread must have
    // ended before the base destructor deletes it.
    end_service(-1);
}

void ResultListController::new_store(const QString& path) {
    store_path_ = path;
    ready_ = false;
    page_ = 0;
    count_ = 0;
    // Answers still on their way belong to the earlier store.
    ++request_number_;
    // The raised number makes the outstanding answer get dropped before it could clear this flag,
    // so it is cleared here; left set, it would hold back the periodic refresh.
    page_busy_ = false;
    ++summary_number_;
    summary_busy_ = false;
}

void ResultListController::store_ready() {
    ready_ = true;
    refresh();
}

void ResultListController::set_filters(const Filters& filters, int page_size) {
    filters_ = filters;
    page_size_ = std::max(1, page_size);
}

void ResultListController::change_filters(const Filters& filters, int page_size) {
    set_filters(filters, page_size);
    page_ = 0;
    // Starting an active timer restarts it: changes at 0, 200 and 400 ms give one refresh at about
    // 700 ms.
    debounce_->start();
}

void ResultListController::move_page(int delta) {
    // Pages count from 0: with 4 pages, moving on from page 3 stays on 3. The clamp needs pages_
    // to be at least 1, its value before the first answer.
    page_ = std::clamp(page_ + delta, 0, pages_ - 1);
    refresh();
}

void ResultListController::jump_page(int page) {
    // Not clamped here; page_ takes the page number the accepted answer reports.
    page_ = page;
    refresh();
}

bool ResultListController::sort_by(int column) {
    if (column < 0 || column >= FIELD_COUNT) return false;
    const SortKey field = result_field(column).field;
    if (field == sort_ && descending_) {
        // The third click on a column: back to the order the rows were stored in.
        sort_ = SortKey();
        descending_ = false;
    } else {
        // Compares with the previous sort, so it must come before sort_ is overwritten. A first
        // click on another column gives false, a second gives true, and a third takes the branch
        // above.
        descending_ = field == sort_;
        sort_ = field;
    }
    page_ = 0;
    refresh();
    return true;
}

void ResultListController::set_summary_shown(bool shown) {
    summary_shown_ = shown;
    if (shown) request_summary();
}

void ResultListController::refresh() {
    request_page();
    if (summary_shown_) request_summary();
}

void ResultListController::set_job_running(bool running) {
    job_running_ = running;
}

void ResultListController::close() {
    closed_ = true;
    // The worker keeps running until end_service(), and an answer already on its way is still
    // accepted.
    debounce_->stop();
    refresh_timer_->stop();
}

bool ResultListController::end_service(int wait_ms) {
    worker_->shutdown();
    // A negative wait must not reach the cast, which would make it a huge number; 0 only polls.
    return wait_ms < 0 ? worker_->wait() : worker_->wait(static_cast<unsigned long>(wait_ms));
}

bool ResultListController::debouncing() const {
    return debounce_->isActive();
}

void ResultListController::request_page() {
    // Leaves before the number and the busy flag change, since no answer would come to clear the
    // flag.
    if (!ready_ || closed_) return;
    ++request_number_;
    page_busy_ = true;
    QueryRequest request;
    request.request = request_number_;
    request.path = store_path_;
    request.filters = filters_;
    request.page = page_;
    request.size = page_size_;
    request.sort = sort_;
    request.descending = descending_;
    worker_->submit(request);
}

void ResultListController::request_summary() {
    if (!ready_ || closed_) return;
    ++summary_number_;
    summary_busy_ = true;
    SummaryRequest request;
    request.request = summary_number_;
    request.path = store_path_;
    request.filters = filters_;
    // filters_ may change before the answer arrives, so the province is kept with the request.
    summary_province_ = filters_.province;
    worker_->submit_summary(request);
}

void ResultListController::page_answered(const QueryAnswer& answer) {
    // Answers of superseded requests, or of an earlier store, are dropped.
    if (answer.request != request_number_) return;
    page_busy_ = false;
    page_ = static_cast<int>(answer.page);
    pages_ = static_cast<int>(answer.pages);
    count_ = answer.count;
    emit page_ready(answer);
}

void ResultListController::page_refused(qint64 request, const QString& message) {
    if (request != request_number_) return;
    // Cleared on failure too, so the next tick of a running job tries again.
    page_busy_ = false;
    emit page_failed(QStringLiteral("读取结果列表失败：") + message);
}

void ResultListController::summary_answered(const SummaryAnswer& answer) {
    if (answer.request != summary_number_) return;
    summary_busy_ = false;
    emit summary_ready(answer.summary, summary_province_);
}

void ResultListController::summary_refused(qint64 request, const QString& message) {
    if (request != summary_number_) return;
    summary_busy_ = false;
    emit summary_failed(QStringLiteral("读取统计失败：") + message);
}

// The timer also ticks without a job, and those ticks end at the first test. A pending filter
// change skips the tick because the debounce timer will ask by itself.
void ResultListController::refresh_running() {
    // Each kind refreshes only once its last request has answered: a summary that takes longer than a
    // tick is never cut short by the next one.
    if (!job_running_ || !ready_ || debounce_->isActive()) return;
    // The two kinds are tested apart, so a summary taking 3 seconds does not hold back the page.
    if (!page_busy_) request_page();
    if (summary_shown_ && !summary_busy_) request_summary();
}
