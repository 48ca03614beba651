// ResultWriter: the XLSX side. The workbook library streams rows to a temporary file per worksheet
// (constant-memory mode) and assembles the workbook only when it is closed.
#include "writers/result_writer.h"

#include "base/errors.h"
#include "base/file_error.h"
#include "base/platform.h"
#include "base/temp_files.h"
#include "base/utf8_text.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr lxw_col_t LAST_COLUMN = FIELD_COUNT - 1;
constexpr char SHEET_NAME[] = "查询结果";

// The library's failures in the user's words; `system` is the error of the system call behind it.
QString library_failure(lxw_error error, int system = 0) {
    QString what;
    switch (error) {
        case LXW_ERROR_MEMORY_MALLOC_FAILED:
            what = QStringLiteral("内存不足");
            break;
        case LXW_ERROR_CREATING_XLSX_FILE:
            what = QStringLiteral("无法创建文件");
            break;
        case LXW_ERROR_CREATING_TMPFILE:
            what = QStringLiteral("无法在临时文件夹中创建工作文件");
            break;
        case LXW_ERROR_READING_TMPFILE:
            what = QStringLiteral("无法读取临时文件夹中的工作文件");
            break;
        case LXW_ERROR_ZIP_FILE_OPERATION:
        case LXW_ERROR_ZIP_FILE_ADD:
        case LXW_ERROR_ZIP_CLOSE:
            what = QStringLiteral("无法写入文件内容");
            break;
        default:
            what = QStringLiteral("表格库内部错误（代码 %1）").arg(int(error));
            break;
    }
    if (system != 0) what += QStringLiteral("：") + errno_text(system);
    return QStringLiteral("写入 XLSX 结果文件失败：%1。").arg(what);
}

// The library writes its own English complaints to standard error. While this lives, standard
// error goes into a scratch file instead; lines that are not the library's (another thread
// may write meanwhile) are passed on afterwards, the library's are dropped: its failure reaches the
// user through the error code, in our words. One capture at a time in the process.
class LibraryMessages {
public:
    LibraryMessages() : lock_(&mutex()) {}
    ~LibraryMessages() {
        const std::string text = capture_.finish();
        std::string others;
        for (std::size_t start = 0; start < text.size();) {
            std::size_t end = text.find('\n', start);
            end = end == std::string::npos ? text.size() : end + 1;
            const std::string line = text.substr(start, end - start);
            if (line.rfind("[ERROR]", 0) != 0 && line.rfind("[WARNING]", 0) != 0) others += line;
            start = end;
        }
        if (!others.empty()) std::fwrite(others.data(), 1, others.size(), stderr);
    }
    LibraryMessages(const LibraryMessages&) = delete;
    LibraryMessages& operator=(const LibraryMessages&) = delete;

private:
    static QMutex& mutex() {
        static QMutex instance;
        return instance;
    }

    QMutexLocker lock_;
    platform::ErrorCapture capture_;
};

void check(lxw_error error) {
    if (error != LXW_NO_ERROR) throw AppError(library_failure(error));
}

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The workbook library does not notice when writing one of its own temporary files fails (a full
// disk, a size limit): it then reports success for a workbook whose sheets are cut short. So the
// saved workbook is read back once: every member must decompress with a matching checksum, and every
// worksheet must be there and end with its closing tag.
void verify_workbook(const QString& path, int sheet_count) {
    const QString broken =
        QStringLiteral("写入 XLSX 结果文件失败：%1 不完整（磁盘已满或文件过大？）。").arg(path);
    int error = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(
        zip_open(platform::library_path(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) throw AppError(broken);

    static constexpr char SHEET_PREFIX[] = "xl/worksheets/sheet";
    static constexpr char SHEET_END[] = "</worksheet>";
    constexpr std::size_t end_length = sizeof SHEET_END - 1;
    std::vector<char> buffer(256 * 1024);
    int sheets_seen = 0;
    const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
        const bool is_sheet =
            name != nullptr && std::strncmp(name, SHEET_PREFIX, sizeof SHEET_PREFIX - 1) == 0;
        std::unique_ptr<zip_file_t, ZipFileCloser> file(
            zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0));
        if (!file) throw AppError(broken);
        std::string tail;
        for (;;) {
            const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
            if (n < 0) throw AppError(broken);
            if (n == 0) break;
            if (is_sheet) {
                tail.append(buffer.data(), static_cast<std::size_t>(n));
                if (tail.size() > end_length) tail.erase(0, tail.size() - end_length);
            }
        }
        if (zip_fclose(file.release()) != 0) throw AppError(broken);
        if (is_sheet) {
            if (tail != SHEET_END) throw AppError(broken);
            ++sheets_seen;
        }
    }
    if (sheets_seen != sheet_count) throw AppError(broken);
}

}  // namespace

void ResultWriter::open_xlsx() {
    // The library's per-sheet scratch files go into the process's work folder, which goes away with
    // the process; without one the library uses files that have no name at all.
    tmpdir_native_ = platform::library_path(scratch_folder());
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tmpdir_native_.isEmpty() ? nullptr : tmpdir_native_.data();
    {
        LibraryMessages quiet;
        errno = 0;
        book_ = workbook_new_opt(platform::library_path(temp_).constData(), &options);
    }
    if (book_ == nullptr) fail(library_failure(LXW_ERROR_MEMORY_MALLOC_FAILED, errno));

    header_format_ = workbook_add_format(book_);
    text_format_ = workbook_add_format(book_);
    if (header_format_ == nullptr || text_format_ == nullptr)
        fail(library_failure(LXW_ERROR_MEMORY_MALLOC_FAILED));
    format_set_bold(header_format_);
    format_set_font_name(header_format_, "Microsoft YaHei");
    format_set_font_color(header_format_, 0xFFFFFF);
    format_set_pattern(header_format_, LXW_PATTERN_SOLID);
    format_set_bg_color(header_format_, 0x2563EB);
    format_set_num_format(text_format_, "@");

    new_sheet();
}

void ResultWriter::new_sheet() {
    if (sheet_ != nullptr)
        check(worksheet_autofilter(sheet_, 0, 0, static_cast<lxw_row_t>(sheet_rows_), LAST_COLUMN));
    ++sheet_no_;
    sheet_rows_ = 0;
    const QByteArray name =
        sheet_no_ == 1 ? QByteArray(SHEET_NAME) : QByteArray(SHEET_NAME) + QByteArray::number(sheet_no_);
    {
        // Each worksheet opens its scratch file here.
        LibraryMessages quiet;
        errno = 0;
        sheet_ = workbook_add_worksheet(book_, name.constData());
    }
    if (sheet_ == nullptr) fail(library_failure(LXW_ERROR_CREATING_TMPFILE, errno));
    sheets_.push_back(sheet_);

    worksheet_freeze_panes(sheet_, 1, 0);
    for (lxw_col_t column = 0; column <= LAST_COLUMN; ++column) {
        const ResultField& info = result_field(static_cast<int>(column));
        check(worksheet_set_column(sheet_, column, column, info.sheet_width, nullptr));
        check(worksheet_write_string(sheet_, 0, column, info.header, header_format_));
    }
}

void ResultWriter::append_xlsx(const ResultRow& row) {
    if (sheet_rows_ >= sheet_data_rows_) new_sheet();
    const auto row_index = static_cast<lxw_row_t>(sheet_rows_ + 1);
    for (int column = 0; column < FIELD_COUNT; ++column) {
        const auto col = static_cast<lxw_col_t>(column);
        const ResultField& info = result_field(column);
        if (info.number != nullptr) {
            check(worksheet_write_number(sheet_, row_index, col, static_cast<double>(row.*info.number),
                                         nullptr));
        } else {
            // Only ever valid UTF-8 within the length limit: the library takes anything and then
            // writes a sheet that spreadsheet programs reject.
            xlsx_cell_text(row.*info.text, scratch_, cell_);
            check(worksheet_write_string(sheet_, row_index, col, cell_.c_str(), text_format_));
        }
    }
    ++sheet_rows_;
}

void ResultWriter::add_sheet(const char* name, const QVector<SummaryRow>& rows) {
    check_open();
    if (!xlsx()) fail(QStringLiteral("CSV 结果文件不能添加工作表。"));
    lxw_worksheet* sheet = nullptr;
    {
        LibraryMessages quiet;
        errno = 0;
        sheet = workbook_add_worksheet(book_, name);
    }
    if (sheet == nullptr) fail(library_failure(LXW_ERROR_CREATING_TMPFILE, errno));
    sheets_.push_back(sheet);
    ++extra_sheets_;

    lxw_format* title = workbook_add_format(book_);
    lxw_format* count = workbook_add_format(book_);
    lxw_format* share = workbook_add_format(book_);
    if (title == nullptr || count == nullptr || share == nullptr)
        fail(library_failure(LXW_ERROR_MEMORY_MALLOC_FAILED));
    format_set_bold(title);
    format_set_font_name(title, "Microsoft YaHei");
    format_set_num_format(count, "#,##0");
    format_set_num_format(share, "0.0%");
    static constexpr double WIDTHS[] = {22, 26, 12, 10};
    for (lxw_col_t column = 0; column < 4; ++column)
        check(worksheet_set_column(sheet, column, column, WIDTHS[column], nullptr));

    for (int r = 0; r < rows.size(); ++r) {
        const auto row_index = static_cast<lxw_row_t>(r);
        for (int c = 0; c < rows[r].size(); ++c) {
            const SummaryCell& cell = rows[r][c];
            const auto col = static_cast<lxw_col_t>(c);
            switch (cell.kind) {
                case SummaryCell::Kind::Count:
                    check(worksheet_write_number(sheet, row_index, col, cell.number, count));
                    break;
                case SummaryCell::Kind::Share:
                    check(worksheet_write_number(sheet, row_index, col, cell.number, share));
                    break;
                default: {
                    lxw_format* format = cell.kind == SummaryCell::Kind::Title     ? title
                                         : cell.kind == SummaryCell::Kind::Caption ? header_format_
                                                                                   : text_format_;
                    xlsx_cell_text(cell.text, scratch_, cell_);
                    check(worksheet_write_string(sheet, row_index, col, cell_.c_str(), format));
                    break;
                }
            }
        }
    }
}

void ResultWriter::close_xlsx() {
    if (book_ == nullptr) fail(library_failure(LXW_ERROR_CREATING_XLSX_FILE));
    check(worksheet_autofilter(sheet_, 0, 0, static_cast<lxw_row_t>(sheet_rows_), LAST_COLUMN));
    // Rows written so far sit in the sheets' temporary files; a failed write there is only visible
    // in the stream's error flag.
    for (lxw_worksheet* sheet : sheets_) {
        FILE* rows = sheet->optimize_tmpfile;
        if (rows != nullptr && (std::fflush(rows) != 0 || std::ferror(rows) != 0)) {
            fail(QStringLiteral("写入 XLSX 结果文件失败：临时数据无法写入 %1（磁盘已满或文件过大？）。")
                     .arg(directory_));
        }
    }
    // Closing frees the workbook whatever the outcome.
    lxw_error error;
    int system = 0;
    {
        LibraryMessages quiet;
        errno = 0;
        error = workbook_close(book_);
        system = errno;
    }
    book_ = nullptr;
    sheet_ = nullptr;
    sheets_.clear();
    if (error != LXW_NO_ERROR) {
        broken_ = library_failure(error, system);
        fail(broken_);
    }
    try {
        verify_workbook(temp_, sheet_no_ + extra_sheets_);
    } catch (const AppError& e) {
        broken_ = e.message();
        throw;
    }
}

void ResultWriter::discard_xlsx() noexcept {
    if (book_ == nullptr) return;
    // Freeing a workbook leaves the sheets' temporary files open: close them first.
    for (lxw_worksheet* sheet : sheets_) {
        if (sheet->optimize_tmpfile != nullptr) {
            std::fclose(sheet->optimize_tmpfile);
            sheet->optimize_tmpfile = nullptr;
            sheet->file = nullptr;
        }
    }
    lxw_workbook_free(book_);
    book_ = nullptr;
    sheet_ = nullptr;
    sheets_.clear();
}
