/*
 * Picks the reader for one input and hands it back as a sequence of cell records. Pasted text
 * comes first, then the format that the path's extension names. Where that format is the old
 * workbook one, the name does not settle the choice: WorkbookByContent takes the head of the file
 * when it is opened, workbook_content() classifies those bytes, and the matching reader is opened
 * on the same path and serves the pulls that follow. The classification can also be asked for by
 * itself, from a path or from bytes already in hand.
 */
#include "input/cell_reader.h"

#include "base/platform.h"
#include "input/csv_reader.h"
#include "input/html_reader.h"
#include "input/input_formats.h"
#include "input/ole2_file.h"
#include "input/reader_support.h"
#include "input/text_reader.h"
#include "input/xls_reader.h"
#include "input/xlsx_reader.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdint>

namespace {

using Content = WorkbookContent;

}  // namespace

WorkbookContent workbook_content(const QByteArray& head) {
    if (ole2::has_signature(head)) return Content::Biff;
    if (head.startsWith("PK\x03\x04")) return Content::Xlsx;
    // The markup's start in ASCII letters, whatever the encoding of the text around it.
    QByteArray ascii;
    const bool utf16le = head.startsWith("\xFF\xFE"), utf16be = head.startsWith("\xFE\xFF");
    if (utf16le || utf16be) {
        // Keeps the low byte of each UTF-16 unit: "<" is 3C 00 in little-endian, so the loop
        // starts at index 2, and 00 3C in big-endian, so it starts at 3.
        for (int i = 2 + (utf16le ? 0 : 1); i < head.size(); i += 2)
            ascii.append(head[i]);
    } else {
        ascii = head.startsWith("\xEF\xBB\xBF") ? head.mid(3) : head;
    }
    ascii = ascii.trimmed().toLower();
    if (ascii.startsWith('<')) {
        // Must come before the loop below: lowercasing turns this format's <Table> element into
        // "<table", which would pass for a web page.
        if (ascii.contains("urn:schemas-microsoft-com:office:spreadsheet")) return Content::SpreadsheetXml;
        for (const char* mark : {"<html", "<table", "<!doctype html", "<head", "<body", "<meta", "<tr"})
            if (ascii.contains(mark)) return Content::Html;
    }
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 or GB18030 text,
    // would be negative and count as control characters. UTF-16 is accepted by its mark alone,
    // since its zero bytes would fail this test.
    const bool text = utf16le || utf16be || std::all_of(head.begin(), head.end(), [](char c) {
                          const auto b = static_cast<std::uint8_t>(c);
                          return b >= 0x20 || b == '\t' || b == '\r' || b == '\n';
                      });
    // all_of is true for an empty range, so an empty file needs its own check to end up as Other.
    return text && !head.isEmpty() ? Content::Text : Content::Other;
}

namespace {

QByteArray head_of(const QString& path) {
    QFile file;
    open_input_file(file, path);
    const QByteArray head = file.read(4096);
    // A failed read also returns a short or empty array, which would otherwise be classified as if
    // it were the content.
    if (file.error() != QFile::NoError) throw_read_error(file);
    return head;
}

// A file named as a workbook, read by what it holds; the first pull looks and opens the right reader.
class WorkbookByContent : public LazyCellReader {
public:
    WorkbookByContent(QString path, QString suffix, Encoding encoding, int column, DateCells dates,
                      const CancelFlag* cancel)
        : path_(std::move(path)),
          suffix_(std::move(suffix)),
          encoding_(encoding),
          column_(column),
          dates_(dates),
          cancel_(cancel) {}
    // Closes here because a base destructor could no longer reach this class's release().
    ~WorkbookByContent() override { close(); }

    QString content_note() const override { return note_; }

protected:
    void open() override {
        const Content content = workbook_content(head_of(path_));
        const bool legacy_name = suffix_ == QLatin1String("xls") || suffix_ == QLatin1String("et");
        // What the name promises is read without a word; anything else is said once.
        const auto note = [&](const char* what, const char* how) {
            // The three-argument arg() fills the places in one pass, so a "%2" inside an inserted
            // text is not replaced in turn.
            note_ = QStringLiteral("该文件扩展名为 .%1，实际是%2，已按%3读取")
                        .arg(suffix_, QString::fromUtf8(what), QString::fromUtf8(how));
        };
        switch (content) {
            case Content::Biff:
            case Content::Other:
                // The legacy reader says what is wrong with a file that is neither.
                if (suffix_ == QLatin1String("et") && content == Content::Biff) note(" XLS 工作簿", " XLS ");
                inner_ = open_xls_cells(path_, column_, cancel_);
                break;
            case Content::Xlsx:
                if (legacy_name) note(" XLSX 工作簿", " XLSX ");
                inner_ = open_xlsx_cells(path_, column_, cancel_, dates_);
                break;
            case Content::Html:
                note("网页表格", "表格");
                inner_ = open_html_cells(path_, encoding_, column_, cancel_);
                break;
            case Content::SpreadsheetXml:
                // Thrown before a reader is assigned, so inner_ stays null and release() has to
                // cope with that.
                throw AppError(QStringLiteral("该文件扩展名为 .%1，实际是 Excel 2003 XML 表格，暂不支持读取；"
                                              "请用 Excel 或 WPS 打开后另存为 .xlsx 再试。")
                                   .arg(suffix_));
            case Content::Text:
                note(" CSV 文本", " CSV ");
                inner_ = open_csv_cells(path_, encoding_, false, column_, cancel_);
                break;
        }
    }
    bool pull(CellRecord& record) override { return inner_->next(record); }
    // An exception leaving a noexcept function ends the program, so one from the inner close() is
    // swallowed, and inner_ is dropped either way.
    void release() noexcept override {
        if (!inner_) return;
        try {
            inner_->close();
        } catch (...) {
        }
        inner_.reset();
    }

private:
    const QString path_;
    const QString suffix_;
    const Encoding encoding_;
    const int column_;
    const DateCells dates_;
    const CancelFlag* const cancel_;
    std::unique_ptr<CellReader> inner_;
    QString note_;
};

}  // namespace

WorkbookContent workbook_content_of(const QString& path) {
    return workbook_content(head_of(path));
}

std::unique_ptr<CellReader> iter_cells(const QString& path, Encoding encoding, int column,
                                       const std::optional<QString>& pasted, const CancelFlag* cancel,
                                       DateCells dates) {
    // Tests presence, not content: an empty pasted text still wins over the path.
    if (pasted) return open_pasted_cells(*pasted, cancel);
    // Opening a pipe for reading waits for a writer, beyond the reach of the cancel flag.
    platform::EntryInfo info;
    // When the entry cannot be looked up, the check is passed over and the reader chosen below
    // meets the path itself.
    if (platform::entry_info(path, true, info) && info.type == platform::EntryType::Other)
        throw AppError(QStringLiteral("无法读取文件：不是普通文件（管道、设备等无法读取）。"));
    // A file of no input format (named explicitly) is read as text.
    const InputFormat* format = input_format_of(path);
    switch (format != nullptr ? format->reader : InputReader::Text) {
        case InputReader::Xlsx:
            return open_xlsx_cells(path, column, cancel, dates);
        case InputReader::Xls:
            // Lowercased because open() compares the suffix exactly: "A.XLS" must match "xls".
            return std::make_unique<WorkbookByContent>(path, QFileInfo(path).suffix().toLower(), encoding,
                                                       column, dates, cancel);
        case InputReader::Html:
            return open_html_cells(path, encoding, column, cancel);
        case InputReader::Csv:
            return open_csv_cells(path, encoding, false, column, cancel);
        case InputReader::Tsv:
            return open_csv_cells(path, encoding, true, column, cancel);
        case InputReader::Text:
            break;
    }
    return open_text_cells(path, encoding, cancel);
}
