#include "results/query_worker.h"

QueryWorker::QueryWorker(QObject* parent)
    : QThread(parent), current_cancel_(std::make_shared<CancelFlag>(false)) {}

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

void QueryWorker::shutdown() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
        current_cancel_->store(true);
        pending_.reset();
    }
    condition_.notify_one();
}

void QueryWorker::run() {
    for (;;) {
        QueryRequest request;
        std::shared_ptr<CancelFlag> stop;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            condition_.wait(lock, [this] { return pending_.has_value() || closing_; });
            if (closing_) return;
            request = std::move(*pending_);
            pending_.reset();
            stop = std::make_shared<CancelFlag>(false);
            current_cancel_ = stop;
        }
        if (!stop->load()) emit failed(request.request, QStringLiteral("结果列表的查询服务尚未提供。"));
    }
}
