#include "results/export_worker.h"

#include "base/error_text.h"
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
        const qint64 total = count_filtered(db, filters);
        if (total == 0) {
            emit completed(
                {ExportOutcome::Empty, 0, QString(), QStringLiteral("当前筛选条件没有结果。"), QString()});
            return;
        }

        writer = std::make_unique<ResultWriter>(directory, export_stem(), output_format);
        const auto [where, params] = filter_sql(filters);
        Statement stmt =
            db.prepare(QStringLiteral("SELECT %1 FROM results").arg(QLatin1String(field_columns_sql())) +
                       where + QStringLiteral(" ORDER BY id"));
        bind_texts(stmt, params);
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
        while (!cancel.load() && stmt.step()) {
            read_result_row(stmt, 0, row);
            writer->append(row);
            const auto now = Clock::now();
            if (now - last_report >= PROGRESS_INTERVAL) {
                last_report = now;
                emit progress(std::min(99, percent_of(writer->count(), total)), QStringLiteral("导出中"));
            }
        }
        stmt = Statement();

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
        db.close();
        if (!summary.isEmpty() && output_format == OutputFormat::Xlsx)
            writer->add_sheet(SUMMARY_SHEET_NAME, summary);
        emit progress(partial ? percent_of(writer->count(), total) : 99, QStringLiteral("保存中"));
        const QString path = writer->finish(partial);
        ExportCompletion completion{partial ? ExportOutcome::Stopped : ExportOutcome::Completed,
                                    writer->count(), path, summary_error, QString()};
        if (!summary.isEmpty() && output_format == OutputFormat::Csv) {
            try {
                completion.summary_path = write_summary_csv(path, summary);
            } catch (const AppError& error) {
                completion.error = QStringLiteral("统计表未能保存：") + error.message();
            }
        }
        emit completed(completion);
    } catch (const std::exception& error) {
        ExportCompletion completion{cancel.load() ? ExportOutcome::Stopped : ExportOutcome::Failed, 0,
                                    QString(), error_text(error, store_failure), QString()};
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
