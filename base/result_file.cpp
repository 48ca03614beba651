#include "base/result_file.h"

#include "base/result_fields.h"

#include <QRegularExpression>

namespace {

// Cuts `text` to at most `chars` UTF-16 units and, where names are bytes, `bytes` bytes of UTF-8,
// never inside a character.
QString cut(const QString& text, int chars, int bytes) {
    QString out = text.left(qMax(0, chars));
    const auto last = [&out](int back) { return out.at(out.size() - back); };
    if (!out.isEmpty() && last(1).isHighSurrogate()) out.chop(1);  // half of a pair cut off
#ifdef Q_OS_WIN
    Q_UNUSED(bytes)
#else
    while (!out.isEmpty() && out.toUtf8().size() > bytes) {
        const bool pair = out.size() >= 2 && last(1).isLowSurrogate() && last(2).isHighSurrogate();
        out.chop(pair ? 2 : 1);
    }
#endif
    return out;
}

}  // namespace

QString fit_stem(const QString& base, const QString& suffix) {
    QString stem =
        cut(base, STEM_MAX_CHARS - suffix.size(), STEM_MAX_BYTES - suffix.toUtf8().size()) + suffix;
    while (!stem.isEmpty() && (stem.endsWith(QLatin1Char(' ')) || stem.endsWith(QLatin1Char('.'))))
        stem.chop(1);
    return stem.isEmpty() ? FALLBACK_STEM : stem;
}

QString result_stem(const QString& input_stem) {
    return fit_stem(input_stem, RESULT_SUFFIX);
}

QString final_name(const QString& stem, bool partial, qint64 index, const QString& extension) {
    QString name = stem;
    if (partial) name += PARTIAL_SUFFIX;
    if (index > 0) name += QLatin1Char('_') + QString::number(index);
    return name + extension;
}

QString extension_of(OutputFormat format) {
    return format == OutputFormat::Xlsx ? QStringLiteral(".xlsx") : QStringLiteral(".csv");
}

bool has_result_name(const QString& file_name) {
    static const QRegularExpression name(QRegularExpression::escape(RESULT_SUFFIX) + QStringLiteral("(") +
                                         QRegularExpression::escape(PARTIAL_SUFFIX) +
                                         QStringLiteral(")?(_[0-9]+)?\\.(csv|xlsx|xlsm)$"));
    return name.match(file_name).hasMatch();
}

QStringList result_headers() {
    QStringList headers;
    for (const ResultField& field : RESULT_FIELDS)
        headers << QString::fromUtf8(field.header);
    return headers;
}

QStringList annotation_headers() {
    return {QStringLiteral("号码"), QStringLiteral("省份"),   QStringLiteral("城市"),
            QStringLiteral("区号"), QStringLiteral("运营商"), QStringLiteral("虚拟运营商 / 业务"),
            QStringLiteral("状态")};
}

bool ends_with_annotation(const QStringList& first_row) {
    const QStringList captions = annotation_headers();
    if (first_row.size() < captions.size()) return false;
    const int from = first_row.size() - captions.size();
    bool header = true;
    for (int i = 0; i < captions.size() && header; ++i) {
        const QString& cell = first_row[from + i];
        header = cell == captions[i] || cell == captions[i] + TAKEN_CAPTION_MARK;
    }
    if (header) return true;
    const QString joint = QStringLiteral("；");
    const QStringList numbers = first_row[from].split(joint);
    const QStringList statuses = first_row.back().split(joint);
    if (numbers.size() != statuses.size()) return false;
    for (int i = 0; i < numbers.size(); ++i) {
        if (numbers[i].isEmpty() || !status_of(statuses[i].toStdString())) return false;
    }
    return true;
}

QByteArray result_csv_head() {
    return QByteArray("\xEF\xBB\xBF") + result_headers().join(QLatin1Char(',')).toUtf8() + "\r\n";
}
