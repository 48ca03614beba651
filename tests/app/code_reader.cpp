/*
 * Saves the image as a PNG and has zbarimg judge it. Outside Windows that happens at once on a
 * temporary copy, and the output must equal the expected text; the Windows build only writes the
 * image and the text as a pair.
 */
#include "code_reader.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#ifdef _WIN32

void expect_code(const QImage& image, const QString& expected) {
    const QString folder = qEnvironmentVariable("TRELLION_CODE_FOLDER");
    if (folder.isEmpty())
        GTEST_SKIP() << "不适用于 Windows：zbarimg 是 Linux 程序（未设置 TRELLION_CODE_FOLDER）";
    // Grows over the whole process and follows the program's name, so calls from several test
    // programs can share one folder: the second call in app_test writes app_test-2.png and
    // app_test-2.txt.
    static int count = 0;
    const QString base =
        QDir(folder).filePath(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() +
                              QLatin1Char('-') + QString::number(++count));
    ASSERT_TRUE(image.save(base + QStringLiteral(".png"), "PNG")) << base.toStdString();
    QFile text(base + QStringLiteral(".txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(expected.toUtf8());
}

#else

void expect_code(const QImage& image, const QString& expected) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("code.png"));
    ASSERT_TRUE(dir.isValid() && image.save(path, "PNG"));
    QProcess reader;
    reader.start(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("--raw"), path});
    ASSERT_TRUE(reader.waitForFinished(30000));
    // A non-zero exit counts as an empty reading; trimming drops the line end after the decoded
    // text.
    const QString read =
        reader.exitCode() == 0 ? QString::fromUtf8(reader.readAllStandardOutput()).trimmed() : QString();
    EXPECT_EQ(read, expected);
}

#endif
