#include "job/annotate_sink.h"

#include "input/char_stream.h"
#include "input/csv_reader.h"

#include <algorithm>

namespace {

bool is_valid(const ResultRow& r) {
    return r.status != RowStatus::Invalid;
}

// The delimiter of a delimited input, as the cell reader settles it: a tab for ".tsv", else detected
// from the file's first characters (comma when nothing fits).
QChar delimiter_of(const QString& path, Encoding encoding) {
    if (path.endsWith(QLatin1String(".tsv"), Qt::CaseInsensitive)) return QLatin1Char('\t');
    CharStream stream(path, detect_encoding(path, encoding));
    stream.prefetch(8192);
    return detect_csv_dialect(stream.data(), std::min(stream.available(), 8192))
        .value_or(CsvDialect())
        .delimiter;
}

// The lines a CSV record spans: one and each line break inside its fields.
qint64 lines_of(const std::vector<CellRecord>& cells) {
    qint64 lines = 1;
    for (const CellRecord& c : cells) {
        const QString& t = c.value.as_text();
        for (int i = 0; i < t.size(); ++i) {
            if (t[i] == QLatin1Char('\n') ||
                (t[i] == QLatin1Char('\r') && (i + 1 == t.size() || t[i + 1] != QLatin1Char('\n'))))
                ++lines;
        }
    }
    return lines;
}

QString without_terminator(QString line) {
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
}

}  // namespace

AnnotateSink::AnnotateSink(OutputFormat format, int column, Encoding encoding, const AreaCodeTable& codes)
    : format_(format), column_(column), encoding_(encoding), codes_(codes) {}

AnnotateSink::~AnnotateSink() {
    abort_input();
}

void AnnotateSink::begin_input(const SinkInput& input) {
    leftover_.clear();
    rows_ = 0;
    in_sheet_ = false;
    sheet_index_ = -1;
    last_line_ = 0;
    // The input's reader decides its form (a file of no format's extension is read as text).
    const InputReader reader = input.format != nullptr ? input.format->reader : InputReader::Text;
    if (reader == InputReader::Xls)
        throw AppError(QStringLiteral(
            "“原表加列”暂不能写 XLS 工作簿：请在 Excel 中另存为 XLSX 后再处理，或选择“号码清单”。"));
    // A web page's tables cannot be written back either.
    if (reader == InputReader::Html)
        throw AppError(QStringLiteral(
            "“原表加列”暂不能写网页表格：请在 Excel 或 WPS 中另存为 XLSX 后再处理，或选择“号码清单”。"));
    form_ = reader == InputReader::Xlsx                                ? Form::Workbook
            : reader == InputReader::Csv || reader == InputReader::Tsv ? Form::Csv
                                                                       : Form::Lines;
    const QString extension = form_ == Form::Workbook ? QString::fromLatin1(input.format->extension)
                              : form_ == Form::Csv    ? QStringLiteral(".csv")
                                                      : extension_of(format_);
    file_ = std::make_unique<OutputFile>(input.folder, result_stem(input.stem), extension);
    try {
        if (form_ == Form::Workbook) {
            book_ = std::make_unique<QueuedAnnotatedWorkbook>(input.path, file_->file(), file_->shown_name());
        } else if (form_ == Form::Csv) {
            csv_ = std::make_unique<AnnotatedCsvEncoder>(delimiter_of(input.path, encoding_));
        } else {
            TableColumns columns{{QStringLiteral("原文"), 60, false}};
            for (const QString& caption : annotation_captions())
                columns.push_back({caption, 14, false});
            if (format_ == OutputFormat::Xlsx) {
                table_ =
                    std::make_unique<XlsxBook>(file_->file(), file_->shown_name(), RESULT_SHEET, columns);
            } else {
                csv_ = std::make_unique<AnnotatedCsvEncoder>(QLatin1Char(','));
                for (const TableColumn& c : columns)
                    csv_->field(c.header);
                csv_->end_record(0, nullptr);
            }
        }
    } catch (...) {
        abort_input();
        throw;
    }
}

const AnnotationTexts& AnnotateSink::texts_of(const ResultRow& r) {
    candidate_[0] = r.phone;
    candidate_[1] = r.province;
    candidate_[2] = r.city;
    candidate_[3] = r.status == RowStatus::Matched ? codes_.code(r.province, r.city) : QString();
    candidate_[4] = r.carrier;
    candidate_[5] = r.virtual_;
    candidate_[6] = status_text(r.status);
    return candidate_;
}

void AnnotateSink::end_row(const InputRowView& view) {
    if (view.cells.empty()) return;
    rows_ += qint64(view.results.size());
    if (form_ == Form::Lines) {
        write_line(Row{view.cells.front().row_no, view.cells, view.results});
        return;
    }
    const QString& sheet = view.cells.front().sheet;
    if (!in_sheet_ || sheet != sheet_) {
        end_sheet();
        start_sheet(sheet);
    }
    Row row{view.cells.front().row_no, view.cells, view.results};
    if (decided_) {
        write_row(row);
        return;
    }
    for (const ResultRow& r : row.results) {
        if (!is_valid(r) || r.col_no < 1) continue;
        if (valid_.size() < std::size_t(r.col_no)) valid_.resize(std::size_t(r.col_no));
        ++valid_[std::size_t(r.col_no) - 1];
    }
    width_ = std::max(width_, int(row.cells.size()));
    waiting_.push_back(std::move(row));
    if (waiting_.size() >= std::size_t(PHONE_COLUMN_SAMPLE_ROWS)) decide();
}

void AnnotateSink::start_sheet(const QString& sheet) {
    sheet_ = sheet;
    in_sheet_ = true;
    decided_ = false;
    phone_column_ = 0;
    waiting_.clear();
    valid_.clear();
    width_ = 0;
    if (form_ == Form::Workbook) {
        const std::vector<XlsxSheet>& sheets = book_->sheets();
        for (int i = sheet_index_ + 1; i < int(sheets.size()); ++i) {
            if (sheets[std::size_t(i)].name == sheet) {
                sheet_index_ = i;
                break;
            }
        }
    }
}

// The phone column is known: the waiting rows are written, the header first.
void AnnotateSink::decide() {
    decided_ = true;
    phone_column_ = column_ > 0 ? column_ : choose_phone_column(valid_);
    if (form_ == Form::Workbook) {
        if (phone_column_ == 0) {
            book_->pass_sheet(sheet_index_);
            waiting_.clear();
            return;
        }
        book_->begin_sheet(sheet_index_);
    }
    // A first row without a valid number is the header; a sheet whose first row is missing gets one.
    const bool first_is_data =
        !waiting_.empty() && waiting_.front().row_no == 1 &&
        std::any_of(waiting_.front().results.begin(), waiting_.front().results.end(), is_valid);
    if (phone_column_ > 0 && !first_is_data) {
        QStringList header;
        if (!waiting_.empty() && waiting_.front().row_no == 1) {
            for (const CellRecord& c : waiting_.front().cells)
                header << c.value.text_form();
        }
        const AnnotationTexts captions = header_captions(header);
        if (form_ == Form::Workbook) {
            book_->add_row(1, captions);
        } else {
            if (waiting_.empty() || waiting_.front().row_no != 1) {
                csv_->end_record(width_, &captions);
                last_line_ = 1;
            } else {
                for (const CellRecord& c : waiting_.front().cells)
                    csv_->field(c.value.as_text());
                csv_->end_record(width_, &captions);
                last_line_ = waiting_.front().row_no;
            }
        }
        if (!waiting_.empty() && waiting_.front().row_no == 1) waiting_.erase(waiting_.begin());
    }
    for (const Row& row : waiting_)
        write_row(row);
    waiting_.clear();
}

void AnnotateSink::write_row(const Row& row) {
    added_.clear();
    if (phone_column_ > 0) {
        for (const ResultRow& r : row.results) {
            if (r.col_no == phone_column_) added_.add(texts_of(r));
        }
    }
    if (form_ == Form::Workbook) {
        if (phone_column_ > 0) book_->add_row(row.row_no, added_.texts());
        return;
    }
    // Blank lines between records are records without fields: written as they were.
    for (qint64 line = last_line_ + lines_of(row.cells); line < row.row_no; ++line)
        csv_->end_record(0, nullptr);
    for (const CellRecord& c : row.cells)
        csv_->field(c.value.as_text());
    csv_->end_record(width_, added_.empty() ? nullptr : &added_.texts());
    last_line_ = row.row_no;
    if (csv_->full()) file_->write(csv_->bytes());
}

void AnnotateSink::write_line(const Row& row) {
    added_.clear();
    for (const ResultRow& r : row.results)
        added_.add(texts_of(r));
    const QString line = without_terminator(row.cells.front().value.as_text());
    if (table_) {
        table_->begin_row();
        table_->text(line);
        for (const QString& t : added_.texts())
            table_->text(t);
        table_->end_row();
        return;
    }
    csv_->field(line);
    csv_->end_record(1, added_.empty() ? nullptr : &added_.texts());
    if (csv_->full()) file_->write(csv_->bytes());
}

void AnnotateSink::end_sheet() {
    if (!in_sheet_) return;
    if (!decided_) decide();
    if (form_ == Form::Workbook && phone_column_ > 0) book_->end_sheet();
    in_sheet_ = false;
}

std::vector<SavedFile> AnnotateSink::finish_input(bool partial) {
    if (in_sheet_ && !decided_) decide();
    if (form_ == Form::Workbook) {
        if (!partial) end_sheet();
        book_->close(partial);
        book_.reset();
    } else if (table_) {
        table_->close();
        table_.reset();
    } else {
        file_->write(csv_->bytes());
        csv_.reset();
    }
    in_sheet_ = false;
    file_->sync();
    const QString path = file_->commit(partial);
    file_.reset();
    return {SavedFile{path, rows_}};
}

void AnnotateSink::abort_input() noexcept {
    book_.reset();
    table_.reset();
    csv_.reset();
    waiting_.clear();
    in_sheet_ = false;
    if (!file_) return;
    file_->abort();
    leftover_ = file_->leftover();
    file_.reset();
}
