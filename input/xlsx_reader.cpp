#include "input/xlsx_reader.h"

std::unique_ptr<CellReader> open_xlsx_cells(const QString&, int, const CancelFlag*) {
    throw AppError(QStringLiteral("暂不支持读取 .xlsx 文件。"));
}
