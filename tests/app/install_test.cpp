#include "app/startup.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// The icon found from `program_dir` as the running program would look, under `root`.
void expect_resources_found(const QString& program_dir, const QString& root) {
    const QStringList folders = resource_folders(QString(), program_dir, QStringLiteral("trellion"));
    const QString path = resource_path(QStringLiteral("icon.ico"), folders);
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_TRUE(QFileInfo(path).canonicalFilePath().startsWith(QFileInfo(root).canonicalFilePath()))
        << path.toStdString();
    EXPECT_FALSE(QImageReader(path).read().isNull());
}

// Started from the build folder (as scripts/run does), the program finds its resources beside it.
TEST(Installation, TheProgramInTheBuildFolderFindsItsResources) {
    expect_resources_found(QStringLiteral(TRELLION_PROGRAM_DIR), QStringLiteral(TRELLION_PROGRAM_DIR));
}

// Installs this build into a fresh prefix the way a user would, and checks that the installed
// program finds its icon, also once the installation is moved, and that a desktop menu finds the
// program and its icon.
TEST(Installation, PutsTheProgramItsResourcesAndItsMenuEntryInPlace) {
    SKIP_ON_WINDOWS("Windows 上由安装程序安装，安装测试在 Windows 测试脚本中");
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
    expect_resources_found(program.absolutePath(), prefix.path());
    const QStringList folders = resource_folders(QString(), program.absolutePath(), command.filePath());
    EXPECT_FALSE(QIcon(resource_path(QStringLiteral("icon.ico"), folders)).availableSizes().isEmpty());
    EXPECT_GE(QImageReader(resource_path(QStringLiteral("icon.ico"), folders)).imageCount(), 4);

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

    // The whole installation moved elsewhere: the program still finds what travelled with it.
    QTemporaryDir elsewhere;
    const QString moved = elsewhere.filePath(QStringLiteral("moved-prefix"));
    ASSERT_TRUE(QDir().rename(prefix.path(), moved));
    const QFileInfo moved_program(
        QFileInfo(QDir(moved).filePath(QStringLiteral("bin/trellion"))).canonicalFilePath());
    ASSERT_TRUE(moved_program.isFile());
    expect_resources_found(moved_program.absolutePath(), moved);
    QDir().rename(moved, prefix.path());
}

}  // namespace
