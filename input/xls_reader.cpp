#include "input/xls_reader.h"

// Placeholder until the legacy workbook reader lands: a clear error instead of a crash.
std::unique_ptr<CellReader> open_xls_cells(const QString&, int, const CancelFlag*) {
    throw AppError(QStringLiteral("暂不支持读取 .xls 文件，请另存为 .xlsx 后重试。"));
}
