// ResultWriter: construction, CSV output, final-name reservation and abandoning. The XLSX side is in
// result_writer_xlsx.cpp.
#include "writers/result_writer.h"

#include "base/errors.h"
#include "base/file_error.h"
#include "base/platform.h"
#include "base/temp_files.h"
#include "base/utf8_text.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <charconv>

namespace {

constexpr std::size_t CSV_FLUSH_BYTES = 256 * 1024;
constexpr int TEMP_NAME_ATTEMPTS = 100;

// Leading white space as Unicode defines it, then one of the characters that start a formula.
bool starts_like_formula(const QChar* text, int size) {
    int i = 0;
    while (i < size && text[i].isSpace())
        ++i;
    if (i == size) return false;
    const char16_t c = text[i].unicode();
    return c == '=' || c == '+' || c == '-' || c == '@';
}

// Appends one CSV field: quoted only when it holds a comma, a quote, CR or LF; quotes doubled.
void append_csv_field(std::string& out, const QString& value) {
    const QChar* text = value.constData();
    const int size = value.size();
    bool quote = false;
    for (int i = 0; i < size && !quote; ++i) {
        const char16_t c = text[i].unicode();
        quote = c == ',' || c == '"' || c == '\r' || c == '\n';
    }
    if (quote) out += '"';
    if (starts_like_formula(text, size)) out += '\'';
    if (!quote) {
        append_utf8(out, text, size);
        return;
    }
    int start = 0;
    for (int i = 0; i < size; ++i) {
        if (text[i].unicode() == '"') {
            append_utf8(out, text + start, i + 1 - start);
            out += '"';
            start = i + 1;
        }
    }
    append_utf8(out, text + start, size - start);
    out += '"';
}

void append_csv_number(std::string& out, qint64 value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    if (value < 0) out += '\'';  // "-…" would start a formula
    out.append(digits, result.ptr);
}

}  // namespace

QString csv_safe(const QString& value) {
    if (starts_like_formula(value.constData(), value.size())) return QLatin1Char('\'') + value;
    return value;
}

QString csv_safe(qint64 value) {
    return csv_safe(QString::number(value));
}

QString ResultWriter::clean_stem(const QString& requested) {
    QString stem = requested.left(STEM_MAX_CHARS);
    const auto last = [&stem](int back) { return stem.at(stem.size() - back); };
    if (!stem.isEmpty() && last(1).isHighSurrogate()) stem.chop(1);  // half of a pair cut off
    while (stem.toUtf8().size() > STEM_MAX_BYTES) {
        const bool pair = stem.size() >= 2 && last(1).isLowSurrogate() && last(2).isHighSurrogate();
        stem.chop(pair ? 2 : 1);
    }
    while (!stem.isEmpty() && (last(1) == QLatin1Char(' ') || last(1) == QLatin1Char('.')))
        stem.chop(1);
    return stem.isEmpty() ? QStringLiteral("查询结果") : stem;
}

ResultWriter::ResultWriter(const QString& directory, const QString& stem, OutputFormat output_format,
                           int sheet_data_rows)
    : directory_(directory),
      stem_(clean_stem(stem)),
      output_format_(output_format),
      sheet_data_rows_(sheet_data_rows > 0 && sheet_data_rows < SHEET_DATA_ROWS ? sheet_data_rows
                                                                                : SHEET_DATA_ROWS) {
    open();
}

ResultWriter::ResultWriter(Records, const QString& directory, const QString& stem)
    : directory_(directory), stem_(clean_stem(stem)), output_format_(OutputFormat::Csv), records_(true) {
    open();
}

void ResultWriter::open() {
    extension_ = xlsx() ? QStringLiteral(".xlsx") : QStringLiteral(".csv");

    if (const int error = create_folders(directory_)) {
        throw AppError(QStringLiteral("无法创建文件夹 %1：%2").arg(directory_, errno_explained(error)));
    }

    create_temp();
    try {
        if (xlsx()) {
            open_xlsx();
        } else {
            open_csv();
        }
    } catch (...) {
        abort();
        throw;
    }
}

ResultWriter::~ResultWriter() {
    if (!finished_) abort();
}

void ResultWriter::create_temp() {
    remove_stale_parts_once(directory_);
    const QDir dir(directory_);
    for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS; ++attempt) {
        const QString name = QStringLiteral(".zemra_%1%2.part")
                                 .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'))
                                 .arg(extension_);
        const QString path = dir.filePath(name);
        // The file's lock marks it as alive for as long as this process runs.
        platform::File file = platform::create_locked(path);
        if (!file.is_open() && errno == EEXIST) continue;
        // The hidden name is the program's own: the user learns the folder.
        if (!file.is_open())
            throw AppError(QStringLiteral("无法在 %1 中写入结果文件：%2")
                               .arg(QDir::toNativeSeparators(directory_), errno_explained(errno)));
        temp_ = path;
        temp_named_ = true;
        register_temporary(temp_);
        file_ = std::move(file);
        return;
    }
    throw AppError(QStringLiteral("无法在 %1 中创建临时文件：名称均已被占用。").arg(directory_));
}

void ResultWriter::fail(const QString& message) {
    throw AppError(message);
}

void ResultWriter::check_open() {
    if (finished_ || content_done_ || !broken_.isEmpty())
        fail(broken_.isEmpty() ? QStringLiteral("结果文件已完成，不能再追加记录。") : broken_);
}

void ResultWriter::append_record(const QStringList& fields) {
    check_open();
    for (int i = 0; i < fields.size(); ++i) {
        if (i > 0) out_ += ',';
        append_csv_field(out_, fields[i]);
    }
    out_ += "\r\n";
    if (out_.size() >= CSV_FLUSH_BYTES) flush_csv();
    ++count_;
}

void ResultWriter::append(const ResultRow& row) {
    check_open();
    if (xlsx()) {
        // The workbook cannot be continued after a failed write.
        try {
            append_xlsx(row);
        } catch (const AppError& e) {
            broken_ = e.message();
            throw;
        }
    } else {
        append_csv(row);
    }
    ++count_;
}

// ---- CSV --------------------------------------------------------------------------------------------

void ResultWriter::open_csv() {
    out_.reserve(CSV_FLUSH_BYTES + 64 * 1024);
    out_ = "\xEF\xBB\xBF";
    if (records_) return;
    for (int column = 0; column < FIELD_COUNT; ++column) {
        if (column > 0) out_ += ',';
        append_csv_field(out_, QString::fromUtf8(result_field(column).header));
    }
    out_ += "\r\n";
}

void ResultWriter::append_csv(const ResultRow& row) {
    for (int column = 0; column < FIELD_COUNT; ++column) {
        if (column > 0) out_ += ',';
        const ResultField& info = result_field(column);
        if (info.number != nullptr) {
            append_csv_number(out_, row.*info.number);
        } else if (info.field == Field::Phone || info.field == Field::Raw) {
            // The number and the text it was found in: new on every row.
            append_csv_field(out_, row.*info.text);
        } else {
            // The other texts mostly repeat (source, sheet, status, carrier): a value that shares the
            // previous one of its column reuses that one's field bytes. The kept reference makes the
            // comparison sound: shared text is never changed in place.
            const QString& value = field_string(row, info);
            CsvField& field = csv_fields_[static_cast<std::size_t>(column)];
            if (!value.isSharedWith(field.value)) {
                field.value = value;
                field.bytes.clear();
                append_csv_field(field.bytes, value);
            }
            out_ += field.bytes;
        }
    }
    out_ += "\r\n";
    if (out_.size() >= CSV_FLUSH_BYTES) flush_csv();
}

// Writes the pending bytes. On failure the bytes not yet written stay pending, so the file never
// holds a gap: a later finish either completes it or fails again.
void ResultWriter::flush_csv() {
    const std::size_t done = file_.write(out_.data(), out_.size());
    if (done < out_.size()) {
        const int error = errno;
        out_.erase(0, done);
        fail(QStringLiteral("写入结果文件失败 %1：%2").arg(shown_name(), errno_explained(error)));
    }
    out_.clear();
}

void ResultWriter::close_csv() {
    flush_csv();
}

void ResultWriter::sync_content() {
    // A failed fsync leaves the file in an unknown state: it cannot be finished any more.
    if (!file_.flush_to_disk()) {
        broken_ = QStringLiteral("写入结果文件失败 %1：%2").arg(shown_name(), errno_explained(errno));
        fail(broken_);
    }
    // Everything is on the disk; the descriptor now only keeps the lock until the file is moved.
    lock_file_ = std::move(file_);
}

// ---- Finishing and abandoning -----------------------------------------------------------------------

QString ResultWriter::finish(bool partial) {
    if (finished_) return QString();
    if (!broken_.isEmpty()) fail(broken_);
    if (!content_done_) {
        if (xlsx()) {
            close_xlsx();
        } else {
            close_csv();
        }
        sync_content();
        content_done_ = true;
    }
    const QString path = reserve_and_move(partial);
    finished_ = true;
    return path;
}

QString ResultWriter::shown_name() const {
    return QDir::toNativeSeparators(QDir(directory_).filePath(stem_ + extension_));
}

QString ResultWriter::reserve_and_move(bool partial) {
    // Private while it was written; under its final name it has the permissions of any file the
    // user saves.
    lock_file_.make_public();
    // The name must still show the file that was written: whatever stands there otherwise (a folder,
    // another file) would be moved under the final name.
    if (lock_file_.is_open() && !lock_file_.is_named(temp_))
        fail(QStringLiteral("无法保存结果文件 %1：写入时使用的临时文件已被移走或替换。").arg(shown_name()));
    const QString stem = partial ? stem_ + QStringLiteral("_部分") : stem_;
    const QDir dir(directory_);
    for (qint64 index = 0;; ++index) {
        const QString name =
            index > 0 ? QStringLiteral("%1_%2%3").arg(stem).arg(index).arg(extension_) : stem + extension_;
        const QString path = dir.filePath(name);
        const int error = platform::move_no_replace(temp_, path);
        if (error == EEXIST) continue;
        if (error != 0)
            fail(QStringLiteral("无法保存结果文件 %1：%2")
                     .arg(QDir::toNativeSeparators(path), errno_explained(error)));
        unregister_temporary(temp_);
        release_lock();
        return path;
    }
}

void ResultWriter::release_lock() noexcept {
    lock_file_.close();
}

void ResultWriter::abort() noexcept {
    discard_xlsx();
    // After a successful finish the temporary name is gone (and could in theory be someone else's).
    if (!finished_ && temp_named_) {
        if (!platform::remove_file(temp_) && errno != ENOENT && errno != ENOTDIR) {
            // A folder made read-only meanwhile: the name stays, but not the content.
            const int error = errno;
            platform::File& file = file_.is_open() ? file_ : lock_file_;
            if (file.is_open() && file.truncate()) {
                leftover_ = QStringLiteral("临时文件 %1 未能删除（%2），其内容已清空，可稍后手动删除。")
                                .arg(temp_, errno_text(error));
            } else {
                leftover_ = QStringLiteral("临时文件 %1 未能删除（%2），可稍后手动删除。")
                                .arg(temp_, errno_text(error));
            }
        }
        unregister_temporary(temp_);
    }
    temp_named_ = false;
    file_.close();
    release_lock();
    if (!finished_ && broken_.isEmpty()) broken_ = QStringLiteral("结果文件已放弃，无法再写入或保存。");
}
