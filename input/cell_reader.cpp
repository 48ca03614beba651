#include "input/cell_reader.h"

#include "base/platform.h"
#include "input/csv_reader.h"
#include "input/input_formats.h"
#include "input/reader_support.h"
#include "input/text_reader.h"
#include "input/xls_reader.h"
#include "input/xlsx_reader.h"

#include <QFile>
#include <QFileInfo>

namespace {

// The legacy workbook reader opens its file when created: defer that to the first pull.
class DeferredXlsReader : public LazyCellReader {
public:
    DeferredXlsReader(QString path, int column, const CancelFlag* cancel)
        : path_(std::move(path)), column_(column), cancel_(cancel) {}
    ~DeferredXlsReader() override { close(); }

protected:
    void open() override { inner_ = open_xls_cells(path_, column_, cancel_); }
    bool pull(CellRecord& record) override { return inner_->next(record); }
    void release() noexcept override {
        if (!inner_) return;
        try {
            inner_->close();
        } catch (...) {
        }
        inner_.reset();
    }

private:
    QString path_;
    int column_;
    const CancelFlag* cancel_;
    std::unique_ptr<CellReader> inner_;
};

}  // namespace

std::unique_ptr<CellReader> iter_cells(const QString& path, Encoding encoding, int column,
                                       const std::optional<QString>& pasted, const CancelFlag* cancel) {
    if (pasted) return open_pasted_cells(*pasted, cancel);
    // Opening a pipe for reading waits for a writer, beyond the reach of the cancel flag.
    platform::EntryInfo info;
    if (platform::entry_info(path, true, info) && info.type == platform::EntryType::Other)
        throw AppError(QStringLiteral("无法读取文件：不是普通文件（管道、设备等无法读取）。"));
    // A file of no input format (named explicitly) is read as text.
    const InputFormat* format = input_format_of(path);
    switch (format != nullptr ? format->reader : InputReader::Text) {
        case InputReader::Xlsx:
            return open_xlsx_cells(path, column, cancel);
        case InputReader::Xls:
            return std::make_unique<DeferredXlsReader>(path, column, cancel);
        case InputReader::Csv:
            return open_csv_cells(path, encoding, false, column, cancel);
        case InputReader::Tsv:
            return open_csv_cells(path, encoding, true, column, cancel);
        case InputReader::Text:
            break;
    }
    return open_text_cells(path, encoding, cancel);
}
