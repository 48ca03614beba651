#include "code_reader.h"

#include <QProcess>
#include <QTemporaryDir>

QString read_code(const QImage& image) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("code.png"));
    if (!dir.isValid() || !image.save(path, "PNG")) return QString();
    QProcess reader;
    reader.start(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("--raw"), path});
    if (!reader.waitForFinished(30000) || reader.exitCode() != 0) return QString();
    return QString::fromUtf8(reader.readAllStandardOutput()).trimmed();
}
