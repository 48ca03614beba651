#include "job/scan_worker.h"

#include "base/error_text.h"
#include "base/file_names.h"
#include "base/platform.h"
#include "input/cell_reader.h"
#include "input/collect.h"
#include "input/input_formats.h"
#include "input/paths.h"
#include "input/text_reader.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <limits>
#include <new>
#include <optional>

namespace {

const QString SEP = QStringLiteral(" · ");

// Seconds on the monotonic clock.
double monotonic() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Replaces the content of `out` by `text`, reusing its storage when it is not shared.
void assign(QString& out, const QString& text) {
    out.resize(0);
    out.append(text);
}

// Makes `out` share `text`. Most rows repeat the source, sheet and carrier of the row their
// slot held before, and then no reference count is touched.
inline void share(QString& out, const QString& text) {
    if (!out.isSharedWith(text)) out = text;
}

// The input file's name without its last extension; leading dots do not start an extension.
QString stem_of(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    return name.left(name.size() - lower_extension(name).size());
}

// The store's inputs table as collection sees it. Rows of one folder go in one transaction.
class StoreSink : public CollectSink {
public:
    StoreSink(ScanWorker& worker, StoreWriter& store, int& errors)
        : worker_(worker), store_(store), errors_(errors) {}

    bool insert_input(const InputRow& row) override { return store_.insert_input(row); }
    void found_file(const InputRow& row, const CollectedFile& file) override {
        found.insert(row.path_key, file);
    }
    void commit() override { store_.commit_inputs(); }
    void log(const QString& message) override { emit worker_.log(message); }
    void count_error() override { ++errors_; }
    void scanning() override { worker_.notify(0, JobPhase::Scanning); }
    void check() override { worker_.check(); }

    // What was found at each recorded input's path, by its key.
    QHash<QString, CollectedFile> found;

private:
    ScanWorker& worker_;
    StoreWriter& store_;
    int& errors_;
};

// Closes a cell sequence however the reading of an input ends.
struct ReaderCloser {
    CellReader* reader;
    ~ReaderCloser() {
        try {
            reader->close();
        } catch (...) {
        }
    }
};

}  // namespace

bool ScanStats::operator==(const ScanStats& o) const {
    return total == o.total && matched == o.matched && unknown == o.unknown && invalid == o.invalid &&
           duplicates == o.duplicates && rows == o.rows && files == o.files && done == o.done &&
           errors == o.errors;
}

ScanWorker::ScanWorker(JobOptions options, PhoneDatabasePtr database, QString result_path, QObject* parent)
    : WorkerThread(parent),
      options_(std::move(options)),
      database_(std::move(database)),
      result_path_(std::move(result_path)),
      // The first report is never held back.
      last_notify_(-std::numeric_limits<double>::infinity()) {
    register_types();
}

ScanWorker::~ScanWorker() {
    cancel = true;
    wait();
}

void ScanWorker::register_types() {
    qRegisterMetaType<ScanStats>("ScanStats");
    qRegisterMetaType<ScanCompletion>("ScanCompletion");
    qRegisterMetaType<JobPhase>("JobPhase");
}

void ScanWorker::notify(double percent, JobPhase phase, bool force) {
    const double now = platform::coarse_seconds();
    if (!force && now - last_notify_ < notify_seconds) return;
    last_notify_ = now;
    percent_ = qMax(percent_, qMin(99, static_cast<int>(percent)));
    emit progress(percent_, phase);
    emit stats_changed(stats_);
}

qint64 ScanWorker::collect(StoreWriter& store) {
    CollectOptions collect_options;
    collect_options.paths = options_.paths;
    collect_options.pasted = options_.pasted;
    collect_options.pasted_file = options_.pasted_file;
    collect_options.output = options_.output;
    collect_options.recursive = options_.recursive;
    collect_options.preserve = options_.preserve;
    StoreSink sink(*this, store, stats_.errors);
    const CollectResult result = collect_inputs(collect_options, sink);
    store.commit_inputs();
    collected_ = std::move(sink.found);
    stats_.files = result.files;
    notify(0, JobPhase::Scanning);
    return result.total_size;
}

void ScanWorker::run() {
    const double start = monotonic();
    JobOutcome outcome = JobOutcome::Completed;
    QString fatal;
    QStringList outputs;
    try {
        run_job(outputs, outcome);
    } catch (const Cancelled&) {
        outcome = JobOutcome::Stopped;
    } catch (const std::exception& e) {
        outcome = JobOutcome::Failed;
        fatal = error_text(e);
        emit log(QStringLiteral("任务失败：") + fatal);
    }
    for (const std::unique_ptr<ResultSink>& sink : sinks_)
        sink->abort_input();
    if (store_) {
        // What the store still accepts of a stopped or failed job is kept, and listed. A failure
        // here is told, unless it is the one that ended the job.
        try {
            store_->finish_list();
            store_->close();
        } catch (const std::exception& e) {
            const QString error = error_text(e);
            if (error != fatal) emit log(QStringLiteral("结果库未能完成：") + error);
        }
        store_.reset();
    }
    emit stats_changed(stats_);
    ScanCompletion completion;
    completion.outcome = outcome;
    completion.error = fatal;
    completion.stats = stats_;
    completion.elapsed = monotonic() - start;
    completion.outputs = outputs;
    completion.saved_files = saved_files_;
    completion.saved_rows = saved_rows_;
    emit completed(completion);
}

void ScanWorker::run_job(QStringList& outputs, JobOutcome& outcome) {
    StoreOptions store_options;
    store_options.list_columns = options_.list_columns;
    store_options.discarded = options_.store_discarded;
    store_options.rows = options_.store_rows;
    store_ = std::make_unique<StoreWriter>(result_path_, store_options);
    emit ready();
    emit progress(0, JobPhase::Scanning);

    const qint64 total_size = qMax<qint64>(1, collect(*store_));
    if (stats_.files == 0)
        throw AppError(
            QStringLiteral("没有找到可处理文件。支持 %1，也可使用“粘贴号码”。").arg(input_format_names()));
    emit log(QStringLiteral("已找到 %1 个输入；归属地库：%2。")
                 .arg(QString::number(stats_.files), database_->label()));
    emit log(QStringLiteral(
        "扫描已完成；输出不覆盖原文件。目录内的独立输出子目录不会重复扫描，明确选择的文件仍会处理。"));

    dedup_ = options_.dedup != Dedup::None;
    sinks_ = sinks_for(options_, database_->area_codes());
    for (std::unique_ptr<ResultSink>& sink : extra_sinks_)
        sinks_.push_back(std::move(sink));
    extra_sinks_.clear();
    for (const std::unique_ptr<ResultSink>& sink : sinks_)
        whole_rows_ = whole_rows_ || sink->wants_whole_rows();

    qint64 done_size = 0;
    for (const Input& input : store_->inputs()) {
        process_input(input, done_size, total_size, outputs, outcome);
        done_size += input.size;
        if (outcome == JobOutcome::Stopped) break;
        notify(1.0 + 96.0 * double(done_size) / double(total_size), JobPhase::Processing, true);
    }

    store_->finish_list();
    // Every row is in the store's file when the job reports its end.
    store_->close();
    if (is_cancelled(&cancel)) {
        outcome = JobOutcome::Stopped;
    } else if (outcome == JobOutcome::Completed && stats_.errors > 0) {
        outcome = JobOutcome::Errors;
    }
}

void ScanWorker::process_input(const Input& input, qint64 done_size, qint64 total_size, QStringList& outputs,
                               JobOutcome& outcome) {
    check();
    // The path as the user reads it (a name that is not UTF-8 decoded); input.path opens the file.
    const QString shown = shown_path(input.path);
    emit log(QStringLiteral("正在处理：") + shown);
    const qint64 total_before = stats_.total;
    bool partial = false;
    bool failed = false;  // the input's error is counted already: a failed save adds none

    const QString folder = QDir::cleanPath(QDir(options_.output).filePath(input.relative));
    if (!inside(folder, options_.output)) throw AppError(QStringLiteral("输出相对路径越界。"));

    try {
        read_input(input, folder, 1.0 + 96.0 * double(done_size) / double(total_size),
                   96.0 * double(input.size) / double(total_size));
    } catch (const Cancelled&) {
        partial = true;
        outcome = JobOutcome::Stopped;
    } catch (const std::exception& e) {
        partial = true;
        failed = true;
        ++stats_.errors;
        emit log(QStringLiteral("文件处理失败：") + shown + SEP + error_text(e));
    }

    // Outside the input's own work: a store that refuses its rows ends the whole job.
    store_->flush();

    if (!partial && stats_.total == total_before)
        emit log(QStringLiteral("未识别到号码候选：%1；请检查号码列、输入内容或识别模式。").arg(shown));

    bool saving = false;
    for (const std::unique_ptr<ResultSink>& sink : sinks_) {
        if (!sink->is_open()) continue;
        if (!saving) notify(percent_, JobPhase::Saving, true);
        saving = true;
        try {
            for (const SavedFile& saved : sink->finish_input(partial)) {
                if (outputs.size() < MAX_OUTPUTS) outputs.append(saved.path);
                ++saved_files_;
                saved_rows_ += saved.rows;
                emit log((partial ? QStringLiteral("已保存部分结果：%1（%2 条）")
                                  : QStringLiteral("已保存：%1（%2 条）"))
                             .arg(QDir::toNativeSeparators(saved.path), QString::number(saved.rows)));
            }
        } catch (const std::exception& e) {
            if (!failed) ++stats_.errors;
            failed = true;
            sink->abort_input();
            // The hint goes on the reason's sentence: one full stop between them, not two.
            QString reason = error_text(e);
            if (!save_failure_hint.isEmpty() && reason.endsWith(QChar(u'。'))) reason.chop(1);
            emit log(QStringLiteral("保存失败：%1 · %2%3%4")
                         .arg(shown, reason, save_failure_hint, sink->leftover()));
        }
    }
    ++stats_.done;
}

void ScanWorker::read_input(const Input& input, const QString& folder, double base, double scale) {
    const bool pasted = input.key == PASTED_KEY;
    source_ = pasted ? PASTED_PATH : shown_path(input.path);
    SinkInput opened;
    opened.id = input.id;
    opened.path = pasted ? QString() : input.path;
    opened.shown = source_;
    opened.stem = pasted ? PASTED_PATH : stem_of(source_);
    opened.folder = folder;
    opened.pasted = pasted;
    opened.format = pasted ? nullptr : input_format_of(input.path);
    for (const std::unique_ptr<ResultSink>& sink : sinks_)
        sink->begin_input(opened);
    row_cells_.clear();
    row_results_.clear();
    // Per-file scopes: an input's numbers never count for a later one.
    if (options_.dedup == Dedup::PerFile) store_->begin_scope();

    // 原表加列 keeps every cell of a row, so it reads them all; the job's column then only says where
    // the numbers are (it never applies to text lines).
    const bool annotated = options_.layout == ResultLayout::Annotated;
    const bool tabular = opened.format != nullptr && opened.format->reader != InputReader::Text;
    const int numbers_column = annotated && tabular ? options_.column : 0;
    // The readers open the file only as collection found it (not another swapped in since).
    const ExpectCollected expect(input.path, collected_.value(input.key));
    // Smart extraction finds nothing in a date's text (the ISO date and time: no run of seven digits,
    // no grouped or scientific shape), so unless whole rows are kept, date cells are not even read.
    const DateCells dates =
        options_.extraction == ExtractionMode::Smart && !whole_rows_ ? DateCells::Skip : DateCells::Deliver;
    const std::unique_ptr<CellReader> reader =
        pasted && !options_.pasted_file.isEmpty()
            ? open_pasted_stream(options_.pasted_file, &cancel)
            : iter_cells(input.path, options_.encoding, annotated ? 0 : options_.column,
                         pasted ? std::optional<QString>(options_.pasted) : std::nullopt, &cancel, dates);
    ReaderCloser closer{reader.get()};
    CellRecord record;
    bool more = reader->next(record);
    // A file whose name says otherwise than its content (a web page named .xls) is named for what it is.
    if (const QString note = reader->content_note(); !note.isEmpty()) emit log(note);
    for (const std::unique_ptr<ResultSink>& sink : sinks_)
        if (const QString note = sink->input_note(); !note.isEmpty()) emit log(note);
    for (; more; more = reader->next(record)) {
        check();
        if (whole_rows_) gather(record);
        const double percent = base + scale * record.fraction;
        if (numbers_column > 0 && record.col_no != numbers_column) {
            notify(percent, JobPhase::Processing);
            continue;
        }
        extractor_.reset(record.value, options_.extraction);
        while (extractor_.next(candidate_)) {
            if (handle_candidate(record)) notify(percent, JobPhase::Processing);
        }
        extractor_.release();
        notify(percent, JobPhase::Processing);
    }
    if (whole_rows_ && !row_cells_.empty()) end_row();
}

void ScanWorker::gather(const CellRecord& record) {
    if (!row_cells_.empty() && !same_row(row_cells_.back(), record)) end_row();
    if (record.row_no != 0) row_cells_.push_back(record);
}

void ScanWorker::end_row() {
    const InputRowView view{row_cells_, row_results_};
    for (const std::unique_ptr<ResultSink>& sink : sinks_)
        if (sink->wants_whole_rows()) sink->end_row(view);
    row_cells_.clear();
    row_results_.clear();
}

bool ScanWorker::handle_candidate(const CellRecord& record) {
    check();
    ResultRow& row = store_->next_row();
    ++stats_.total;
    if (!MOBILE_PATTERN.matches(candidate_.normalized)) {
        ++stats_.invalid;
        if (!options_.keep_invalid) return false;
        row.status = RowStatus::Invalid;
        row.location = row.carrier = row.virtual_ = row.province = row.city = QString();
    } else {
        if (dedup_ && !store_->mark_seen(candidate_.normalized)) {
            ++stats_.duplicates;
            return false;
        }
        if (const LookupResult* found = database_->lookup(candidate_.normalized)) {
            share(row.location, location_of(*found));
            share(row.carrier, found->carrier);
            share(row.virtual_, found->brand);
            row.status = RowStatus::Matched;
            share(row.province, found->province);
            share(row.city, found->city);
            ++stats_.matched;
        } else {
            // No region is guessed; the carrier is that of the number's block.
            const LookupResult& block = block_carrier(candidate_.normalized);
            row.location = row.province = row.city = QString();
            share(row.carrier, block.carrier);
            share(row.virtual_, block.brand);
            row.status = RowStatus::Unlisted;
            ++stats_.unknown;
        }
    }
    assign(row.phone, candidate_.normalized);
    share(row.source, source_);
    share(row.sheet, record.sheet);
    row.row_no = record.row_no;
    row.col_no = record.col_no;
    assign(row.raw, candidate_.raw);

    for (const std::unique_ptr<ResultSink>& sink : sinks_)
        sink->row(row);
    if (whole_rows_) row_results_.push_back(row);
    ++stats_.rows;
    store_->add_row();
    return true;
}

// Province and city of a lookup result are shared copies of the database's city list, so their data
// pointers name the pair for as long as the database lives; the hash holds one text per pair, and
// the table the text of each result met (by its index), so that rows of one pair share one text.
const QString& ScanWorker::location_of(const LookupResult& result) {
    const bool indexed = result.index >= 0;
    const auto at = static_cast<std::size_t>(result.index);
    if (indexed && at < result_locations_.size() && result_locations_[at] != nullptr)
        return *result_locations_[at];
    const std::pair<const void*, const void*> key(result.province.constData(), result.city.constData());
    auto it = locations_.find(key);
    if (it == locations_.end())
        it = locations_.emplace(key, location_text(result.province, result.city)).first;
    if (indexed) {
        if (at >= result_locations_.size()) result_locations_.resize(at + 1, nullptr);
        result_locations_[at] = &it->second;
    }
    return it->second;
}
