// ResultWriter: result rows as cells of the table of result columns, in the encoder of the file's
// format, into one OutputFile.
#include "writers/result_writer.h"

#include "base/errors.h"

// Columns come out in the order of RESULT_FIELDS, the order in which append() walks the same
// table, so a row's cells land under their headers.
const TableColumns& result_columns() {
    static const TableColumns columns = [] {
        TableColumns out;
        for (const ResultField& field : RESULT_FIELDS) {
            // The number and the text it was found in are new on nearly every row.
            const bool repeats =
                field.number == nullptr && field.field != Field::Phone && field.field != Field::Raw;
            out.push_back({QString::fromUtf8(field.header), field.sheet_width, repeats});
        }
        return out;
    }();
    return columns;
}

ResultWriter::ResultWriter(const QString& directory, const QString& stem, OutputFormat output_format,
                           int sheet_data_rows)
    : output_format_(output_format), file_(directory, fit_stem(stem), extension_of(output_format)) {
    try {
        if (xlsx()) {
            book_ = std::make_unique<XlsxBook>(file_.file(), file_.shown_name(), RESULT_SHEET,
                                               result_columns(), sheet_data_rows);
        } else {
            csv_ = std::make_unique<CsvEncoder>(result_columns());
        }
    } catch (...) {
        // A constructor that throws gets no destructor call, so the cleanup of ~ResultWriter has
        // to happen here.
        abort();
        throw;
    }
}

ResultWriter::~ResultWriter() {
    if (!finished()) abort();
}

// An earlier write failure is reported first, in its own words. content_done_ also closes the
// writer when the content was completed but the commit then failed.
void ResultWriter::check_open() {
    if (!file_.broken().isEmpty()) throw AppError(file_.broken());
    if (finished() || content_done_) throw AppError(QStringLiteral("结果文件已完成，不能再追加记录。"));
}

void ResultWriter::append(const ResultRow& row) {
    check_open();
    if (xlsx()) {
        // The workbook cannot be continued after a failed write.
        try {
            XlsxBook& book = *book_;
            // Opens the next worksheet when the current one is full: with a limit of 2, the third
            // row starts "查询结果2" at its row 2, below the header.
            book.begin_row();
            for (const ResultField& info : RESULT_FIELDS) {
                if (info.number != nullptr) {
                    book.number(row.*info.number);
                } else {
                    book.text(field_string(row, info));
                }
            }
            book.end_row();
        } catch (const AppError& e) {
            file_.fail(e.message());
        }
    } else {
        CsvEncoder& csv = *csv_;
        for (const ResultField& info : RESULT_FIELDS) {
            if (info.number != nullptr) {
                csv.number(row.*info.number);
            } else {
                csv.text(field_string(row, info));
            }
        }
        csv.end_row();
        // Rows gather in the encoder between writes; complete() writes what remains after the last
        // row.
        if (csv.full()) file_.write(csv.bytes());
    }
    // Not reached when a write throws, so a failed row is not counted.
    ++count_;
}

void ResultWriter::add_sheet(const char* name, const QVector<SummaryRow>& rows) {
    check_open();
    if (!xlsx()) throw AppError(QStringLiteral("CSV 结果文件不能添加工作表。"));
    book_->add_sheet(name, rows);
}

void ResultWriter::complete() {
    if (xlsx()) {
        try {
            if (!book_) throw AppError(QStringLiteral("写入 XLSX 结果文件失败：工作簿已关闭。"));
            // Read before close(), which empties the book: its sheet_no() would answer 0
            // afterwards.
            sheet_no_ = book_->sheet_no();
            book_->close();
            book_.reset();
        } catch (const AppError& e) {
            file_.fail(e.message());
        }
    } else {
        file_.write(csv_->bytes());
    }
    file_.sync();
    // Set only after the sync, so content that failed to reach the disk never counts as complete.
    content_done_ = true;
}

QString ResultWriter::finish(bool partial) {
    if (finished()) return QString();
    if (!file_.broken().isEmpty()) throw AppError(file_.broken());
    // Skipped when an earlier finish() failed only at the commit: the closed workbook cannot be
    // completed twice.
    if (!content_done_) complete();
    return file_.commit(partial);
}

void ResultWriter::abort() noexcept {
    // Keeps sheet_no() answering once the book is gone. The book goes before the file because it
    // was built on file_'s open handle.
    if (book_) sheet_no_ = book_->sheet_no();
    book_.reset();
    file_.abort();
}
