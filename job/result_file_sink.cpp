#include "job/result_file_sink.h"

#include "job/annotate_sink.h"

void ResultFileSink::begin_input(const SinkInput& input) {
    leftover_.clear();
    writer_ = std::make_unique<ResultWriter>(input.folder, result_stem(input.stem), format_);
}

std::vector<SavedFile> ResultFileSink::finish_input(bool partial) {
    const QString path = writer_->finish(partial);
    const SavedFile saved{path, writer_->count()};
    writer_.reset();
    return {saved};
}

void ResultFileSink::abort_input() noexcept {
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
