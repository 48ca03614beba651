#include "app/startup.h"
#include "app/usage_dialog.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Installs this build into a fresh prefix the way a user would, and checks that the installed
// program finds its images and that a desktop menu finds the program and its icon.
TEST(Installation, PutsTheProgramItsResourcesAndItsMenuEntryInPlace) {
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    QProcess install;
    install.start(QStringLiteral(TRELLION_CMAKE_COMMAND),
                  {QStringLiteral("--install"), QStringLiteral(TRELLION_BINARY_DIR),
                   QStringLiteral("--prefix"), prefix.path()});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();

    // The command on the PATH leads to the program; its own folder is where the resources are found.
    const QFileInfo command(prefix.filePath(QStringLiteral("bin/trellion")));
    ASSERT_TRUE(command.exists());
    EXPECT_TRUE(command.isExecutable());
    const QFileInfo program(command.canonicalFilePath());
    EXPECT_TRUE(program.isFile());
    const QStringList folders = resource_folders(QString(), program.absolutePath(), command.filePath());
    for (const char* name : {"icon.ico", "dashang.jpg", "haoyou.jpg"}) {
        const QString path = resource_path(QString::fromLatin1(name), folders);
        EXPECT_TRUE(QFileInfo(path).isFile()) << name;
        EXPECT_TRUE(path.startsWith(QFileInfo(prefix.path()).canonicalFilePath())) << path.toStdString();
        EXPECT_FALSE(QImageReader(path).read().isNull()) << name;
    }
    EXPECT_FALSE(QIcon(resource_path(QStringLiteral("icon.ico"), folders)).availableSizes().isEmpty());
    EXPECT_GE(QImageReader(resource_path(QStringLiteral("icon.ico"), folders)).imageCount(), 4);

    // The help dialog shows both images from there.
    UsageDialog dialog(nullptr, program.absolutePath());
    for (QLabel* image : dialog.images) {
        EXPECT_EQ(image->text(), QString());
        EXPECT_EQ(image->pixmap(Qt::ReturnByValue).width(), 116);
    }

#ifdef TRELLION_HAS_BATCH
    // The command-line program needs no resources: it stands on the PATH itself.
    EXPECT_TRUE(QFileInfo(prefix.filePath(QStringLiteral("bin/trellion-batch"))).isExecutable());
#endif

    // The menu entry starts the installed command and names the themed icon.
    const QString entry =
        QString::fromUtf8(read_file(prefix.filePath(QStringLiteral("share/applications/trellion.desktop"))));
    const QStringList lines = entry.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.value(0), QStringLiteral("[Desktop Entry]"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Exec=") + command.absoluteFilePath()));
    EXPECT_TRUE(lines.contains(QStringLiteral("Icon=trellion")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Type=Application")));
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const QString icon =
            prefix.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/trellion.png").arg(size));
        EXPECT_EQ(QImageReader(icon).size(), QSize(size, size)) << size;
    }
    EXPECT_TRUE(QFileInfo(prefix.filePath(QStringLiteral("share/pixmaps/trellion.png"))).isFile());
}

}  // namespace
