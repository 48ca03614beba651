/*
 * Writes each input back out with the annotation columns added. begin_input picks one of four
 * forms and opens the output file with the writer for it; end_row then takes whole rows. Except
 * for text lines, rows wait per sheet until decide settles the phone column and writes them,
 * header first; later rows go straight to write_row. finish_input decides a sheet that is still
 * waiting, closes the writer and then commits the file, while abort_input drops everything. The
 * writers work on the QFile that file_ owns, so they are released before it.
 */
#include "job/annotate_sink.h"

#include "base/number_format.h"
#include "input/char_stream.h"
#include "input/csv_reader.h"
#include "input/excel_dates.h"
#include "input/xls_reader.h"
#include "input/zip_archive.h"

#include <algorithm>
#include <cmath>

namespace {

// A number that was found invalid is the only kind left out: one that matched no region still
// counts, both when the phone column is chosen and when row 1 is tested for being data.
bool is_valid(const ResultRow& r) {
    return r.status != RowStatus::Invalid;
}

// The delimiter of a delimited input, as the cell reader settles it: a tab for ".tsv", else detected
// from the file's first characters (comma when nothing fits).
QChar delimiter_of(const QString& path, Encoding encoding) {
    if (path.endsWith(QLatin1String(".tsv"), Qt::CaseInsensitive)) return QLatin1Char('\t');
    CharStream stream(path, detect_encoding(path, encoding));
    // A short file may hold fewer characters than were asked for, so the sample is the smaller of
    // what is available and 8192.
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
        // A CR LF pair counts once, at its LF, and a lone CR counts by itself. The field
        // "a\r\nb\rc" therefore gives 1 + 2 = 3 lines. write_row needs this number to tell line
        // breaks inside a record from blank lines before it.
        for (int i = 0; i < t.size(); ++i) {
            if (t[i] == QLatin1Char('\n') ||
                (t[i] == QLatin1Char('\r') && (i + 1 == t.size() || t[i + 1] != QLatin1Char('\n'))))
                ++lines;
        }
    }
    return lines;
}

// Whether an XLSX package holds macros (a macro-enabled workbook, which must be named .xlsm).
bool has_macros(const QString& path) {
    // Opening throws AppError for a file that is not a readable ZIP. begin_input calls this before
    // it creates the output file, so such a failure leaves no output behind.
    const ZipArchive archive(path);
    return archive.entry_names().contains(QStringLiteral("xl/vbaProject.bin"), Qt::CaseInsensitive);
}

QString without_terminator(QString line) {
    // Strips a whole run of line ends, so "a\r\n" becomes "a"; a break left in place would end up
    // inside the output cell.
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
}

}  // namespace

AnnotateSink::AnnotateSink(OutputFormat format, int column, Encoding encoding, const AreaCodeTable& codes)
    : format_(format), column_(column), encoding_(encoding), codes_(codes) {}

// Destroying the sink in the middle of an input discards the unfinished output. After finish_input
// file_ is already null, so a committed result is not touched.
AnnotateSink::~AnnotateSink() {
    abort_input();
}

void AnnotateSink::begin_input(const SinkInput& input) {
    leftover_.clear();
    rows_ = 0;
    in_sheet_ = false;
    sheet_index_ = -1;
    last_line_ = 0;
    note_.clear();
    values_reader_.reset();
    has_next_value_ = false;
    // The input's reader decides its form (a file of no format's extension is read as text); a
    // workbook name, what the file holds.
    const InputReader reader = input.format != nullptr ? input.format->reader : InputReader::Text;
    // Only an input routed to the XLS reader is examined for its real content, because that name
    // may hide an XLSX package, CSV text or a web page. The branches below test those cases first,
    // so what remains for the values form is a real old workbook or HTML.
    const WorkbookContent content = reader == InputReader::Xls    ? workbook_content_of(input.path)
                                    : reader == InputReader::Html ? WorkbookContent::Html
                                                                  : WorkbookContent::Other;
    QString extension;
    if (reader == InputReader::Xlsx || (reader == InputReader::Xls && content == WorkbookContent::Xlsx)) {
        form_ = Form::Workbook;
        extension = reader == InputReader::Xlsx ? QString::fromLatin1(input.format->extension)
                    : has_macros(input.path)    ? QStringLiteral(".xlsm")
                                                : QStringLiteral(".xlsx");
        if (reader == InputReader::Xls)
            note_ = QStringLiteral(
                        "原表加列：该文件实为 XLSX 工作簿，结果按实际格式保存为 %1 文件，格式全部保留。")
                        .arg(extension);
    } else if (reader == InputReader::Xls && content == WorkbookContent::Text) {
        form_ = Form::Csv;
        extension = QStringLiteral(".csv");
        note_ = QStringLiteral("原表加列：该文件实为 CSV 文本，结果与 CSV 输入一样保存为 CSV 文件。");
    } else if (reader == InputReader::Xls || reader == InputReader::Html) {
        form_ = Form::Values;
        extension = QStringLiteral(".xlsx");
        if (content == WorkbookContent::Html) {
            note_ = QStringLiteral(
                "原表加列：网页表格的结果保存为 XLSX 文件，每个表格一个工作表，只保留单元格的文字，"
                "不保留网页的格式和合并单元格。");
        } else {
            note_ = QStringLiteral(
                "原表加列：XLS 工作簿的结果保存为 XLSX 文件，只保留各工作表的值（数字、日期、文本、逻辑值，"
                "公式取其计算结果），不保留格式、列宽、合并单元格、隐藏状态和公式本身。");
            values_reader_ = open_xls_values(input.path, nullptr);
        }
    } else if (reader == InputReader::Csv || reader == InputReader::Tsv) {
        form_ = Form::Csv;
        extension = QStringLiteral(".csv");
    } else {
        form_ = Form::Lines;
        extension = extension_of(format_);
    }
    // Created only once the form and extension are settled, and after the values reader has been
    // opened, so an input that fails in those steps creates no file. From here on a failure has to
    // go through abort_input.
    file_ = std::make_unique<OutputFile>(input.folder, result_stem(input.stem), extension);
    try {
        if (form_ == Form::Workbook) {
            book_ = std::make_unique<QueuedAnnotatedWorkbook>(input.path, file_->file(), file_->shown_name());
        } else if (form_ == Form::Values) {
            table_ = std::make_unique<XlsxBook>(file_->file(), file_->shown_name());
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

// The result is the shared member candidate_, overwritten by the next call, so a caller must use
// it before asking for another row's texts. The area code is looked up only for a matched number;
// otherwise its text is empty.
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
        // The order matters: end_sheet decides and writes the rows still waiting for the old
        // sheet, and start_sheet then clears waiting_, valid_ and width_.
        end_sheet();
        start_sheet(sheet);
    }
    Row row{view.cells.front().row_no, view.cells, view.results};
    if (decided_) {
        write_row(row);
        return;
    }
    for (const ResultRow& r : row.results) {
        // Results without a real column (below 1) cannot vote. Columns count from 1 and valid_
        // from 0: a valid number in column 3 grows an empty valid_ to three entries and raises
        // valid_[2].
        if (!is_valid(r) || r.col_no < 1) continue;
        if (valid_.size() < std::size_t(r.col_no)) valid_.resize(std::size_t(r.col_no));
        ++valid_[std::size_t(r.col_no) - 1];
    }
    // The values form may have gaps between cells, so its width is the last cell's column: cells
    // in columns 2 and 5 give 5, not 2. The other forms count the fields.
    width_ = std::max(width_, form_ == Form::Values ? row.cells.back().col_no : int(row.cells.size()));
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
    if (form_ == Form::Values) {
        // Empty sheets that precede this one are added first, which keeps the sheets in the old
        // workbook's order.
        pass_empty_sheets(sheet);
        table_->begin_sheet(sheet);
    }
    if (form_ == Form::Workbook) {
        const std::vector<XlsxSheet>& sheets = book_->sheets();
        // The search goes forward from the last sheet found, since sheets arrive in workbook
        // order; an earlier sheet is never picked again.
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
    // A column set for the job overrides the counts. The result 0 means the sheet has no phone
    // column: nothing is added to its rows and no header is made.
    phone_column_ = column_ > 0 ? column_ : choose_phone_column(valid_);
    if (form_ == Form::Workbook) {
        // The sheet is passed without begin_sheet, so end_sheet must not end it either; both
        // depend on phone_column_ staying as it is until the sheet is over. Later rows of the
        // sheet reach write_row and do nothing there.
        if (phone_column_ == 0) {
            book_->pass_sheet(sheet_index_);
            waiting_.clear();
            return;
        }
        book_->begin_sheet(sheet_index_);
    }
    if (form_ == Form::Values && phone_column_ > 0) check_room_for_columns(sheet_, width_);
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
        } else if (form_ == Form::Values) {
            const bool has_first = !waiting_.empty() && waiting_.front().row_no == 1;
            write_values(has_first ? waiting_.front() : Row{1, {}, {}}, &captions);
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
        // The header row has just been written with the captions, so it leaves the queue;
        // otherwise the loop below would write it a second time.
        if (!waiting_.empty() && waiting_.front().row_no == 1) waiting_.erase(waiting_.begin());
    }
    for (const Row& row : waiting_)
        write_row(row);
    waiting_.clear();
}

void AnnotateSink::write_row(const Row& row) {
    added_.clear();
    if (phone_column_ > 0) {
        // A row may have candidates in several columns, but only those of the chosen column are
        // added. One cell can give several results, which added_ gathers into a single set of
        // texts.
        for (const ResultRow& r : row.results) {
            if (r.col_no == phone_column_) added_.add(texts_of(r));
        }
    }
    if (form_ == Form::Workbook) {
        if (phone_column_ > 0) book_->add_row(row.row_no, added_.texts());
        return;
    }
    if (form_ == Form::Values) {
        write_values(row, added_.empty() ? nullptr : &added_.texts());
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

void AnnotateSink::pass_empty_sheets(const QString& before) {
    if (!values_reader_) return;
    // A record with row number 0 stands for a sheet without cells. The first record that has a
    // row, or belongs to `before`, stays in next_value_ for values_of to use, so nothing read
    // ahead is lost.
    for (;;) {
        if (!has_next_value_ && !values_reader_->next(next_value_)) return;
        has_next_value_ = true;
        if (next_value_.row_no != 0 || next_value_.sheet == before) return;
        table_->begin_sheet(next_value_.sheet);
        has_next_value_ = false;
    }
}

const std::vector<CellRecord>& AnnotateSink::values_of(const Row& row) {
    if (!values_reader_ || row.cells.empty()) return row.cells;
    // Both readers read the same workbook alike: the row is the next one of the values' reader.
    value_row_.clear();
    const CellRecord& first = row.cells.front();
    // Collects the records of one row and holds back the first that lies beyond it. With the
    // reader at row 4 and row 6 wanted, rows 4 and 5 are dropped, row 6 is gathered and the first
    // record of row 7 waits in next_value_. If nothing matches, the row's own cells serve. The
    // result may be value_row_, which the next call clears.
    for (;;) {
        if (!has_next_value_ && !values_reader_->next(next_value_)) break;
        has_next_value_ = true;
        if (same_row(next_value_, first)) {
            value_row_.push_back(next_value_);
            has_next_value_ = false;
        } else if (value_row_.empty() && next_value_.sheet == first.sheet &&
                   next_value_.row_no < first.row_no) {
            has_next_value_ = false;
        } else {
            break;
        }
    }
    return value_row_.empty() ? row.cells : value_row_;
}

void AnnotateSink::write_values(const Row& row, const AnnotationTexts* added) {
    const std::vector<CellRecord>& cells = values_of(row);
    const auto written = [](const Value& v) {
        return !v.is_none() && !(v.kind() == Value::Kind::Text && v.as_text().isEmpty());
    };
    // This return comes after values_of, so the second reader has moved past the row even when
    // there is nothing to write.
    if (added == nullptr &&
        std::none_of(cells.begin(), cells.end(), [&](const CellRecord& c) { return written(c.value); }))
        return;
    // A web page's table may be longer than a worksheet.
    if (row.row_no > qint64(XlsxBook::SHEET_DATA_ROWS) + 1)
        throw AppError(QStringLiteral("表格“%1”超过 %2 行，XLSX 工作表容不下，其后的行未写入。")
                           .arg(sheet_, grouped(XlsxBook::SHEET_DATA_ROWS + 1)));
    // A row after those that decided the phone column may reach further right than they did (its
    // extent measured as theirs), before any of it is written.
    if (added != nullptr && !row.cells.empty())
        check_room_for_columns(sheet_, std::max(width_, row.cells.back().col_no));
    table_->begin_row(row.row_no);
    int last = 0;
    for (const CellRecord& c : cells) {
        const Value& v = c.value;
        if (!written(v)) continue;
        table_->at(c.col_no);
        switch (v.kind()) {
            case Value::Kind::Bool:
                table_->boolean(v.as_bool());
                break;
            case Value::Kind::Int:
                table_->number(v.as_int());
                break;
            case Value::Kind::Double:
                table_->number(v.as_double());
                break;
            case Value::Kind::DateTime: {
                const double serial = excel_serial(v.as_text());
                // A date text that cannot be turned into a serial number is kept as text, so the
                // value is not lost.
                if (std::isnan(serial))
                    table_->text(v.as_text());
                else
                    table_->date(serial);
                break;
            }
            default:
                table_->text(v.as_text());
                break;
        }
        last = c.col_no;
    }
    // With width_ 5, a row whose last cell is in column 3 gets its first added column at 6, in
    // line with the header; one reaching column 9 gets it at 10. An empty text is skipped without
    // shifting those after it, as each is placed by its own column number.
    if (added != nullptr) {
        // After the sheet's last used column; a later row that is wider has them after its own cells.
        const int first_added = std::max(width_, last) + 1;
        for (int i = 0; i < ANNOTATION_COLUMNS; ++i) {
            const QString& t = (*added)[std::size_t(i)];
            if (t.isEmpty()) continue;
            table_->at(first_added + i);
            if (i == 0)
                table_->text(t);
            else
                table_->repeated_text(t);
        }
    }
    table_->end_row();
}

void AnnotateSink::write_line(const Row& row) {
    added_.clear();
    for (const ResultRow& r : row.results)
        added_.add(texts_of(r));
    const QString line = without_terminator(row.cells.front().value.as_text());
    if (table_) {
        table_->begin_row();
        table_->text(line);
        // These cells follow one another without a column number, so empty texts are written too;
        // leaving one out would move the rest under the wrong captions.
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
    // A sheet with fewer rows than the sample never reached decide in end_row, so its rows are
    // still waiting here.
    if (!decided_) decide();
    if (form_ == Form::Workbook && phone_column_ > 0) book_->end_sheet();
    in_sheet_ = false;
}

std::vector<SavedFile> AnnotateSink::finish_input(bool partial) {
    // Needed for a partial result as well, or the rows still waiting would be missing from it.
    if (in_sheet_ && !decided_) decide();
    if (form_ == Form::Workbook) {
        // In a partial result the current sheet is left unended, and close is told so through
        // `partial`.
        if (!partial) end_sheet();
        book_->close(partial);
        book_.reset();
    } else if (table_) {
        // Adds the empty sheets that come after the last sheet with rows. A partial result stops
        // where reading stopped and does not get them.
        if (!partial) pass_empty_sheets(QString());
        table_->close();
        table_.reset();
    } else {
        // write_row and write_line hand over bytes only when the encoder is full, so the remainder
        // is written here before the file is synced and committed.
        file_->write(csv_->bytes());
        csv_.reset();
    }
    in_sheet_ = false;
    values_reader_.reset();
    has_next_value_ = false;
    file_->sync();
    const QString path = file_->commit(partial);
    file_.reset();
    return {SavedFile{path, rows_}};
}

void AnnotateSink::abort_input() noexcept {
    values_reader_.reset();
    has_next_value_ = false;
    book_.reset();
    table_.reset();
    csv_.reset();
    waiting_.clear();
    in_sheet_ = false;
    // A repeated call, such as the destructor's after a failed input, ends here and keeps the
    // leftover_ recorded the first time.
    if (!file_) return;
    file_->abort();
    leftover_ = file_->leftover();
    file_.reset();
}
