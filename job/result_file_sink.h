#pragma once

#include "job/result_sink.h"
#include "job/row_queue.h"
#include "writers/result_writer.h"

#include <memory>

// One result file per input ("名单_归属地.csv", "_部分" when cut short), CSV or XLSX, holding every
// result row of the input. A CSV file's rows are encoded and written on a thread of their own
// (RowQueue), beside the scan; a failed write is then told by a later row, or by finish_input.
class ResultFileSink : public ResultSink {
public:
    explicit ResultFileSink(OutputFormat format) : format_(format) {}

    void begin_input(const SinkInput& input) override;
    void row(const ResultRow& row) override {
        if (queue_) {
            queue_->add(row);
        } else {
            writer_->append(row);
        }
    }
    bool is_open() const override { return writer_ != nullptr; }
    std::vector<SavedFile> finish_input(bool partial) override;
    void abort_input() noexcept override;
    QString leftover() const override { return leftover_; }

private:
    OutputFormat format_;
    std::unique_ptr<ResultWriter> writer_;
    std::unique_ptr<RowQueue> queue_;  // CSV: the rows on their way to writer_
    QString leftover_;
};
