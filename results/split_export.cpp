#include "results/split_export.h"

#include "base/output_file.h"
#include "store/store_summary.h"
#include "writers/csv_encoder.h"
#include "writers/result_writer.h"
#include "writers/xlsx_book.h"

#include <QDir>
#include <QRegularExpression>

#include <memory>
#include <vector>

namespace {

// The columns a split orders its rows by first, so that each group's rows come together.
const char* group_columns(SplitBy split) {
    switch (split) {
        case SplitBy::Province:
            return "province";
        case SplitBy::City:
            return "province, city";
        case SplitBy::Carrier:
            return "carrier, virtual";
        case SplitBy::Status:
            return "status";
        case SplitBy::None:
            break;
    }
    return "";
}

// Makes the folder "<stem>_按省份" or the first free "<stem>_按省份_N"; returns its path.
QString new_folder(const QString& directory, const QString& stem, SplitBy split) {
    const QString base = fit_stem(stem, QLatin1Char('_') + shown_name(SPLIT_MODES, split));
    QDir parent(directory);
    if (!parent.exists() && !QDir().mkpath(directory))
        throw AppError(QStringLiteral("无法创建导出目录：%1").arg(QDir::toNativeSeparators(directory)));
    for (int n = 0; n < 10000; ++n) {
        const QString name = n == 0 ? base : base + QStringLiteral("_%1").arg(n);
        if (parent.exists(name)) continue;
        if (parent.mkdir(name)) return parent.filePath(name);
    }
    throw AppError(
        QStringLiteral("无法在 %1 中创建拆分导出的目录。").arg(QDir::toNativeSeparators(directory)));
}

}  // namespace

QString group_name(SplitBy split, const ResultRow& row) {
    switch (split) {
        case SplitBy::Province:
            return province_label({row.province, QString(), 0});
        case SplitBy::City:
            return row.province.isEmpty() ? province_label({QString(), QString(), 0})
                                          : location_text(row.province, row.city);
        case SplitBy::Carrier:
            return carrier_label({row.carrier, row.virtual_, 0});
        case SplitBy::Status:
            return status_text(row.status);
        case SplitBy::None:
            break;
    }
    return QString();
}

QString safe_file_stem(const QString& name) {
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const bool forbidden = c.unicode() < 0x20 || QStringLiteral("<>:\"/\\|?*").contains(c);
        out += forbidden ? QLatin1Char('_') : c;
    }
    static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(\\..*)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (device.match(out).hasMatch()) out += QLatin1Char('_');
    return fit_stem(out);
}

SplitExport split_export(Connection& db, const Filters& filters, SortKey sort, bool descending, SplitBy split,
                         const QString& directory, const QString& stem, OutputFormat format,
                         const CancelFlag& stop, const std::function<void(qint64)>& progress) {
    const auto [where, params] = filter_sql(filters);
    const QString direction = descending ? QStringLiteral(" DESC") : QString();
    QString order = QString::fromLatin1(group_columns(split));
    if (sort) order += QStringLiteral(", ") + QLatin1String(sort_column(sort)) + direction;
    order += QStringLiteral(", id") + direction;
    Statement rows =
        db.prepare(QStringLiteral("SELECT %1 FROM results").arg(QLatin1String(field_columns_sql())) + where +
                   QStringLiteral(" ORDER BY ") + order);
    bind_texts(rows, params);

    SplitExport saved;
    saved.folder = new_folder(directory, stem, split);
    struct Saved {
        QString file;
        QString group;
        qint64 rows;
    };
    std::vector<Saved> files;
    std::unique_ptr<ResultWriter> writer;
    QString group;
    ResultRow row;
    const auto finish = [&](bool partial) {
        const QString path = writer->finish(partial);
        files.push_back({QFileInfo(path).fileName(), group, writer->count()});
        saved.rows += writer->count();
        ++saved.files;
        writer.reset();
    };
    try {
        while (!stop.load() && rows.step()) {
            read_result_row(rows, 0, row);
            const QString name = group_name(split, row);
            if (!writer || name != group) {
                if (writer) finish(false);
                group = name;
                writer = std::make_unique<ResultWriter>(saved.folder, safe_file_stem(name), format);
            }
            writer->append(row);
            if (progress) progress(saved.rows + writer->count());
        }
        saved.partial = stop.load();
        if (writer) finish(saved.partial);
    } catch (...) {
        if (writer) writer->abort();
        throw;
    }

    // The list of the files: what each holds, in the files' format.
    const TableColumns columns = {
        {QStringLiteral("文件"), 30}, {QStringLiteral("分组"), 20}, {QStringLiteral("条数"), 10}};
    OutputFile list(saved.folder, QStringLiteral("统计"), extension_of(format), QStringLiteral("统计文件"));
    if (format == OutputFormat::Xlsx) {
        XlsxBook book(list.file(), list.shown_name(), QStringLiteral("统计"), columns);
        for (const Saved& f : files) {
            book.begin_row();
            book.text(f.file);
            book.text(f.group);
            book.number(f.rows);
            book.end_row();
        }
        book.close();
    } else {
        CsvEncoder csv(columns);
        for (const Saved& f : files) {
            csv.text(f.file);
            csv.text(f.group);
            csv.number(f.rows);
            csv.end_row();
        }
        list.write(csv.bytes());
    }
    list.sync();
    list.commit(saved.partial);
    return saved;
}
