/*
 * Answers questions about input formats from the table INPUT_FORMATS: one function finds a file's
 * row by its extension, the others join names or patterns in the table's order.
 */
#include "input/input_formats.h"

#include "input/paths.h"

#include <QStringList>

// lower_extension has already lower-cased the text, so "A.TXT" meets the row ".txt" in an exact
// comparison. The pointer leads into the constant table and must not be freed.
const InputFormat* input_format_of(const QString& path) {
    const QString extension = lower_extension(path);
    if (extension.isEmpty()) return nullptr;
    for (const InputFormat& format : INPUT_FORMATS)
        if (extension == QLatin1String(format.extension)) return &format;
    return nullptr;
}

QString input_format_names() {
    QStringList names;
    for (const InputFormat& format : INPUT_FORMATS)
        names << QString::fromLatin1(format.name);
    return names.join(QStringLiteral("、"));
}

QString input_format_kinds() {
    QStringList names;
    for (const InputFormat& format : INPUT_FORMATS)
        if (!format.workbook) names << QString::fromLatin1(format.name);
    return names.join(QStringLiteral("、")) + QStringLiteral(" 或 Excel");
}

QString input_file_filter() {
    QStringList patterns;
    for (const InputFormat& format : INPUT_FORMATS)
        patterns << QLatin1Char('*') + QLatin1String(format.extension);
    return QStringLiteral("支持的文件 (%1);;所有文件 (*)").arg(patterns.join(QLatin1Char(' ')));
}
