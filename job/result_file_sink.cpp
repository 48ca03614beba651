#include "job/result_file_sink.h"

#include "job/annotate_sink.h"

void ResultFileSink::begin_input(const SinkInput& input) {
    leftover_.clear();
    writer_ = std::make_unique<ResultWriter>(input.folder, result_stem(input.stem), format_);
    if (format_ != OutputFormat::Csv) return;
    ResultWriter* writer = writer_.get();
    queue_ = std::make_unique<RowQueue>([writer](const ResultRow& row) { writer->append(row); });
}

std::vector<SavedFile> ResultFileSink::finish_input(bool partial) {
    if (queue_) {
        // Every row added is in the file before it is finished; a failure that no row has told
        // yet fails the save.
        queue_->drain();
        queue_.reset();
    }
    const QString path = writer_->finish(partial);
    const SavedFile saved{path, writer_->count()};
    writer_.reset();
    return {saved};
}

void ResultFileSink::abort_input() noexcept {
    // The thread lets go of the writer before it is abandoned.
    queue_.reset();
    if (!writer_) return;
    writer_->abort();
    leftover_ = writer_->leftover();
    writer_.reset();
}

ResultSinks sinks_for(const JobOptions& options, const AreaCodeTable& codes) {
    ResultSinks sinks;
    if (options.layout == ResultLayout::Annotated)
        sinks.push_back(
            std::make_unique<AnnotateSink>(options.output_format, options.column, options.encoding, codes));
    else
        sinks.push_back(std::make_unique<ResultFileSink>(options.output_format));
    return sinks;
}
