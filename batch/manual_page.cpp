// Writes trellion-batch's manual page at build time: the page configured from
// packaging/trellion-batch.1.in with its option list made from BATCH_OPTIONS, the table that the
// command's parser and help are made from too.
#include "batch/options.h"

#include <QFile>
#include <QString>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: trellion-batch-manual <configured page> <marker> <page>\n", stderr);
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    QString page = QString::fromUtf8(in.readAll());
    const QString marker = QString::fromLocal8Bit(argv[2]) + QLatin1Char('\n');
    if (page.count(marker) != 1) {
        std::fprintf(stderr, "%s: the line %s is not there once\n", argv[1], argv[2]);
        return 1;
    }
    page.replace(marker, batch_manual_options());
    QFile out(QString::fromLocal8Bit(argv[3]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(page.toUtf8()) < 0 ||
        !out.flush()) {
        std::fprintf(stderr, "cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
