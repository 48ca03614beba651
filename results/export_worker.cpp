#include "results/export_worker.h"

#include "base/error_text.h"
#include "results/list_order.h"
#include "store/list_columns.h"
#include "store/store_query.h"
#include "store/store_summary.h"
#include "writers/result_writer.h"
#include "writers/summary_file.h"

#include <QDateTime>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

constexpr auto PROGRESS_INTERVAL = std::chrono::milliseconds(150);

int percent_of(qint64 done, qint64 total) {
    return total > 0 ? static_cast<int>(done * 100 / total) : 0;
}

// The filtered rows, in id order or in the result list's order. In the list's order, the list's own
// ordering picks them and each is read by its id. In id order, when a filter narrows the rows of a
// finished job, its column table picks them (and so counts them); then only the chosen rows are read,
// unless they are many and the filter is cheap to test on every row (no keyword): reading through the
// filter is then quicker than going from one chosen row to the next.
class FilteredRows {
public:
    FilteredRows(Connection& db, const QString& path, const Filters& filters, const ExportOptions& order,
                 const CancelFlag& stop)
        : db_(db) {
        if (order.sort || order.descending) {
            Statement max_id = db.prepare("SELECT coalesce(max(id), 0) FROM results");
            max_id.step();
            ListOrder list;
            ids_ = list.ids(db, path, max_id.column_int64(0), filters, order.sort, order.descending, stop);
            total_ = qint64(ids_.size());
            by_ids_ = true;
            return;
        }
        const auto [where, params] = filter_sql(filters);
        bool counted = false;
        if (!where.isEmpty()) {
            Statement max_id = db.prepare("SELECT coalesce(max(id), 0) FROM results");
            max_id.step();
            const qint64 rows = max_id.column_int64(0);
            if (const auto columns = ListColumns::open(db, rows)) {
                ids_ = columns->ordered_ids(filters, SortKey(), false, stop);
                total_ = qint64(ids_.size());
                counted = true;
                by_ids_ = !filters.search.trimmed().isEmpty() || total_ * DENSE_SHARE < rows;
                if (by_ids_) return;
                ids_ = {};
            }
        }
        if (!counted) total_ = count_filtered(db, filters);
        stmt_ = db.prepare(QStringLiteral("SELECT %1 FROM results").arg(QLatin1String(field_columns_sql())) +
                           where + QStringLiteral(" ORDER BY id"));
        bind_texts(stmt_, params);
    }

    qint64 total() const { return total_; }

    // Reads the next row into `row`; false after the last.
    bool next(ResultRow& row) {
        if (!by_ids_) {
            if (!stmt_.step()) return false;
            read_result_row(stmt_, 0, row);
            return true;
        }
        if (next_ == ids_.size()) return false;
        read_id(ids_[next_++], row);
        return true;
    }

    // Ends the reading statement.
    void close() { stmt_ = Statement(); }

private:
    // Rows closer than this after the one read are stepped to; farther ones are sought.
    static constexpr qint64 SEEK_GAP = 32;
    // Chosen rows are many when they are more than one in this many.
    static constexpr qint64 DENSE_SHARE = 8;

    void read_id(qint64 id, ResultRow& row) {
        if (!on_row_ || id < at_ || id > at_ + SEEK_GAP) {
            if (stmt_.get() == nullptr) {
                stmt_ = db_.prepare(QStringLiteral("SELECT id, %1 FROM results WHERE id>=? ORDER BY id")
                                        .arg(QLatin1String(field_columns_sql())));
            }
            stmt_.reset();
            stmt_.bind_int64(1, id);
            step();
        }
        while (on_row_ && at_ < id)
            step();
        if (!on_row_ || at_ != id)
            throw AppError(store_failure(QStringLiteral("结果库缺少第 %1 条记录。").arg(id)));
        read_result_row(stmt_, 1, row);
    }
    void step() {
        on_row_ = stmt_.step();
        if (on_row_) at_ = stmt_.column_int64(0);
    }

    Connection& db_;
    Statement stmt_;
    bool by_ids_ = false;
    std::vector<qint64> ids_;
    std::size_t next_ = 0;
    qint64 total_ = 0;
    bool on_row_ = false;
    qint64 at_ = 0;
};

}  // namespace

QString export_stem() {
    return QStringLiteral("筛选结果_") +
           QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
}

ExportWorker::ExportWorker(QString result_path, Filters filters, QString directory,
                           OutputFormat output_format, QObject* parent)
    : WorkerThread(parent),
      result_path(std::move(result_path)),
      filters(std::move(filters)),
      directory(std::move(directory)),
      output_format(output_format) {
    qRegisterMetaType<ExportCompletion>();
    qRegisterMetaType<JobPhase>("JobPhase");
}

ExportWorker::~ExportWorker() {
    cancel = true;
    wait();
}

void ExportWorker::run() {
    std::unique_ptr<ResultWriter> writer;
    try {
        Connection db = read_connection(result_path);
        interrupt_when(db, &cancel);
        // The count, the rows and their summary from one state of the store.
        Transaction snapshot(db);
        FilteredRows rows(db, result_path, filters, options, cancel);
        const qint64 total = rows.total();
        if (total == 0) {
            emit completed(
                {ExportOutcome::Empty, 0, QString(), QStringLiteral("当前筛选条件没有结果。"), QString()});
            return;
        }

        const QString stem = options.stem.isEmpty() ? export_stem() : options.stem;
        if (options.split != SplitBy::None) {
            using Clock = std::chrono::steady_clock;
            auto last_report = Clock::now();
            const SplitExport split =
                split_export(db, filters, options.sort, options.descending, options.split, directory, stem,
                             output_format, cancel, [&](qint64 written) {
                                 const auto now = Clock::now();
                                 if (now - last_report < PROGRESS_INTERVAL) return;
                                 last_report = now;
                                 emit progress(std::min(99, percent_of(written, total)), JobPhase::Exporting);
                             });
            snapshot.commit();
            db.close();
            emit completed({split.partial ? ExportOutcome::Stopped : ExportOutcome::Completed, split.rows,
                            split.folder, QString(), QString()});
            return;
        }
        writer = std::make_unique<ResultWriter>(directory, stem, output_format);
        if (while_reading) {
            sqlite3_progress_handler(
                db.get(), 1000,
                [](void* self) -> int {
                    auto* worker = static_cast<ExportWorker*>(self);
                    worker->while_reading();
                    return worker->cancel.load() ? 1 : 0;
                },
                this);
        }

        using Clock = std::chrono::steady_clock;
        auto last_report = Clock::now();
        ResultRow row;
        while (!cancel.load() && rows.next(row)) {
            writer->append(row);
            const auto now = Clock::now();
            if (now - last_report >= PROGRESS_INTERVAL) {
                last_report = now;
                emit progress(std::min(99, percent_of(writer->count(), total)), JobPhase::Exporting);
            }
        }
        rows.close();

        const bool partial = cancel.load();
        // The summary describes the rows of a whole export only; the rows are saved whatever happens
        // to it (a stop while it is counted leaves it out).
        QVector<SummaryRow> summary;
        QString summary_error;
        if (!partial) {
            try {
                summary = summary_sheet_rows(summarize(db, filters), filters);
            } catch (const AppError& error) {
                if (!cancel.load()) summary_error = QStringLiteral("统计表未能生成：") + error.message();
            }
        }
        snapshot.commit();
        db.close();
        if (!summary.isEmpty() && output_format == OutputFormat::Xlsx)
            writer->add_sheet(SUMMARY_SHEET_NAME, summary);
        emit progress(partial ? percent_of(writer->count(), total) : 99, JobPhase::Saving);
        const QString path = writer->finish(partial);
        ExportCompletion completion{partial ? ExportOutcome::Stopped : ExportOutcome::Completed,
                                    writer->count(), path, summary_error, QString()};
        if (!summary.isEmpty() && output_format == OutputFormat::Csv && options.summary_file) {
            try {
                completion.summary_path = write_summary_csv(path, summary);
            } catch (const AppError& error) {
                completion.error = QStringLiteral("统计表未能保存：") + error.message();
            }
        }
        emit completed(completion);
    } catch (const std::exception& error) {
        // A stop seen while the rows were being picked from the column table is no error.
        const bool picking_stopped = dynamic_cast<const Cancelled*>(&error) != nullptr;
        ExportCompletion completion{cancel.load() ? ExportOutcome::Stopped : ExportOutcome::Failed, 0,
                                    QString(), picking_stopped ? QString() : error_text(error, store_failure),
                                    QString()};
        if (writer) {
            if (cancel.load() && writer->count() > 0 && !writer->finished()) {
                // A stop that cut a read short keeps the rows already written.
                try {
                    completion.path = writer->finish(true);
                    completion.count = writer->count();
                } catch (const AppError& finish_error) {
                    completion.error = finish_error.message();
                    writer->abort();
                }
            } else {
                writer->abort();
            }
            completion.error += writer->leftover();
        }
        emit completed(completion);
    }
}
