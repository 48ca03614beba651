#pragma once

#include "job/result_sink.h"
#include "writers/result_writer.h"

#include <memory>

// One result file per input ("名单_归属地.csv", "_部分" when cut short), CSV or XLSX, holding every
// result row of the input.
class ResultFileSink : public ResultSink {
public:
    explicit ResultFileSink(OutputFormat format) : format_(format) {}

    void begin_input(const SinkInput& input) override;
    void row(const ResultRow& row) override { writer_->append(row); }
    bool is_open() const override { return writer_ != nullptr; }
    std::vector<SavedFile> finish_input(bool partial) override;
    void abort_input() noexcept override;
    QString leftover() const override { return leftover_; }

private:
    OutputFormat format_;
    std::unique_ptr<ResultWriter> writer_;
    QString leftover_;
};
