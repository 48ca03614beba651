#pragma once

#include "lookup/errors.h"

#include <QString>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

// One page request of the result list.
struct QueryRequest {
    qint64 request = 0;
    QString path;
    int page = 0;
    int size = 200;
    QString sort = QStringLiteral("id");
    bool descending = false;
};

// The query service behind the result list: one long-lived thread, started with the window and shut
// down when it closes, that serves only the newest request. This is the service's thread and
// lifecycle (submit, shutdown, the single pending slot under a condition variable); answering
// from the results store joins it together with the result list, and until then every request
// is answered by `failed`.
class QueryWorker : public QThread {
    Q_OBJECT
public:
    explicit QueryWorker(QObject* parent = nullptr);
    ~QueryWorker() override;

    // GUI thread: replaces a waiting request, cancels the running one and wakes the thread.
    void submit(const QueryRequest& request);
    // GUI thread: drops the waiting request, cancels the running one and lets the thread end.
    void shutdown();

signals:
    void failed(qint64 request, const QString& message);

protected:
    void run() override;

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    std::optional<QueryRequest> pending_;
    std::shared_ptr<CancelFlag> current_cancel_;
    bool closing_ = false;
};
