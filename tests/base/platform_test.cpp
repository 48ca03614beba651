// The promises of the platform layer, through its interface, alike on every system: exclusive
// creation, a final name that never replaces a file, locks that die with their process, scratch
// files that vanish with their handle, and names in the system's own form (Chinese, emoji, long).
#include "base/platform.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// A file that cannot be opened reads as empty. The callers compare with non-empty contents, so a
// missing file still fails their checks.
QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns the names sorted, so a caller can compare them with a fixed list whatever order the
// system reports them in.
QStringList listed(const QString& folder) {
    QStringList names;
    platform::FolderListing listing(folder);
    EXPECT_TRUE(listing.is_open()) << folder.toStdString();
    QString name;
    while (listing.next(name))
        names << name;
    // The loop stops on a plain false, so errno has to show that the folder came to its end and
    // the listing did not break off on an error.
    EXPECT_EQ(errno, 0);
    names.sort();
    return names;
}

// Names a user's files have: Chinese, outside GBK, and a path over 260 characters.
QStringList awkward_folders(const QString& root) {
    QString deep = root;
    // Each level adds 47 characters, so six add 282 and pass 260 whatever the root is, while every
    // single name stays short enough for a file system.
    for (int i = 0; i < 6; ++i)
        deep += QStringLiteral("/很长的文件夹名称_abcdefghijklmnopqrstuvwxyz_0123456789");
    return {root + QStringLiteral("/客户名单"), root + QStringLiteral("/表情😀"), deep};
}

// Creates missing parents too, which the six-level path needs.
bool make_folders(const QString& path) {
    return QDir().mkpath(path);
}

TEST(Platform, ExclusiveCreationAndAFinalNameNeverReplaceAFile) {
    QTemporaryDir tmp;
    for (const QString& folder : awkward_folders(tmp.path())) {
        SCOPED_TRACE(folder.toStdString());
        ASSERT_TRUE(make_folders(folder));
        const QString part = folder + QStringLiteral("/.结果😀.part");
        const QString final_name = folder + QStringLiteral("/结果😀.csv");
        const QString taken = folder + QStringLiteral("/已有.csv");

        platform::File file = platform::create_locked(part);
        ASSERT_TRUE(file.is_open()) << std::strerror(errno);
        // The name is taken even though its file is still open and locked here. errno is checked
        // straight after, before another call can change it.
        EXPECT_FALSE(platform::create_new(part).is_open());
        EXPECT_EQ(errno, EEXIST);
        EXPECT_EQ(file.write("1,2\r\n", 5), 5u);
        // Flushed before the move, so the final name is not given to contents still waiting in a
        // buffer.
        ASSERT_TRUE(file.flush_to_disk());

        platform::File other = platform::create_new(taken);
        ASSERT_TRUE(other.is_open());
        EXPECT_EQ(other.write("mine", 4), 4u);
        other.close();
        // The error comes back as the return value, not through errno. The refused move must also
        // leave the part file in place, since the next move uses it again.
        EXPECT_EQ(platform::move_no_replace(part, taken), EEXIST);
        EXPECT_EQ(read_file(taken), QByteArray("mine"));

        // Moved while this process still holds the file open, as a writer does.
        EXPECT_EQ(platform::move_no_replace(part, final_name), 0);
        file.close();
        EXPECT_FALSE(QFileInfo::exists(part));
        EXPECT_EQ(read_file(final_name), QByteArray("1,2\r\n"));
        // An exact list, so a leftover part file would show up. 已 (U+5DF2) sorts before 结
        // (U+7ED3).
        EXPECT_EQ(listed(folder), (QStringList{QStringLiteral("已有.csv"), QStringLiteral("结果😀.csv")}));

        platform::EntryInfo info;
        ASSERT_TRUE(platform::entry_info(final_name, false, info));
        EXPECT_EQ(info.type, platform::EntryType::File);
        // Three characters plus CR and LF. A line-end translation on writing would change the
        // size.
        EXPECT_EQ(info.size, 5);
        ASSERT_TRUE(platform::entry_info(folder, true, info));
        EXPECT_EQ(info.type, platform::EntryType::Folder);
        EXPECT_FALSE(platform::entry_info(folder + QStringLiteral("/无"), false, info));
        EXPECT_EQ(errno, ENOENT);
        EXPECT_TRUE(platform::remove_file(final_name));
        EXPECT_FALSE(QFileInfo::exists(final_name));
    }
}

TEST(Platform, ALockHeldByThisProcessKeepsItsFile) {
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("owner.lock"));
    platform::File lock = platform::create_locked(path);
    ASSERT_TRUE(lock.is_open());
    // The same process must be refused as well. POSIX record locks taken with fcntl would not do
    // that, as they never conflict within one process.
    EXPECT_FALSE(platform::lock_if_abandoned(path).is_open());
    lock.close();
    // Closing gave up the lock but left the file behind, which is the state an ended owner leaves,
    // so now the lock can be taken.
    platform::File taken = platform::lock_if_abandoned(path);
    ASSERT_TRUE(taken.is_open());
    // Taken: nobody else gets it meanwhile.
    EXPECT_FALSE(platform::lock_if_abandoned(path).is_open());
    // Needs the held lock as well as the path, and closes the handle passed in, so the caller must
    // not go on using it.
    EXPECT_TRUE(platform::remove_locked(path, taken));
    EXPECT_FALSE(taken.is_open());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(platform::is_own_folder(tmp.path()));
    EXPECT_FALSE(platform::is_own_folder(tmp.filePath(QStringLiteral("absent"))));
}

// Run by the next test in a process of its own: holds a lock and a scratch file until killed.
TEST(PlatformChild, HoldsALockUntilKilled) {
    // In an ordinary run of the suite the variable is unset and the test skips itself instead of
    // sleeping for two minutes.
    const QString folder = qEnvironmentVariable("TRELLION_PLATFORM_HOLD");
    if (folder.isEmpty()) GTEST_SKIP() << "only run as the other process of the lock test";
    platform::File lock = platform::create_locked(folder + QStringLiteral("/owner.lock"));
    platform::File scratch = platform::create_nameless(folder, QStringLiteral(".trellion-runs-"));
    ASSERT_TRUE(lock.is_open() && scratch.is_open());
    // The marker is made after both files are held. Made any earlier, it could let the parent test
    // the lock before it exists.
    QFile ready(folder + QStringLiteral("/ready"));
    ASSERT_TRUE(ready.open(QIODevice::WriteOnly));
    ready.close();
    // Longer than the 30 seconds the parent waits for the marker, yet finite, so a child that is
    // never killed still ends by itself.
    QThread::sleep(120);
}

TEST(Platform, ALockDiesWithItsProcessAndSoDoesItsScratchFile) {
    QTemporaryDir tmp;
    const QString folder = tmp.filePath(QStringLiteral("工作😀"));
    ASSERT_TRUE(QDir().mkdir(folder));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TRELLION_PLATFORM_HOLD"), folder);
    child.setProcessEnvironment(environment);
    // Starts this same test program again, with a filter that leaves just the holding test.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=PlatformChild.HoldsALockUntilKilled")});
    ASSERT_TRUE(child.waitForStarted());
    const QString lock_path = folder + QStringLiteral("/owner.lock");
    // Polls up to 600 times at 50 ms, 30 seconds in all, and the assertion below then reports the
    // child's output if no marker came.
    for (int i = 0; i < 600 && !QFileInfo::exists(folder + QStringLiteral("/ready")); ++i)
        QThread::msleep(50);
    ASSERT_TRUE(QFileInfo::exists(folder + QStringLiteral("/ready"))) << child.readAll().toStdString();

    EXPECT_FALSE(platform::lock_if_abandoned(lock_path).is_open()) << "a live process's lock was taken";
    // A kill gives the child no chance to clean up, so what disappears afterwards was released by
    // the system. Its end must be awaited before the lock is tried, or the lock could still be
    // held.
    child.kill();
    ASSERT_TRUE(child.waitForFinished());

    platform::File taken = platform::lock_if_abandoned(lock_path);
    ASSERT_TRUE(taken.is_open()) << "the lock outlived its process";
    EXPECT_TRUE(platform::remove_locked(lock_path, taken));
    // The scratch file went with its process; only the marker is left.
    EXPECT_EQ(listed(folder), QStringList{QStringLiteral("ready")});
}

TEST(Platform, AScratchFileReadsBackWhatWasWrittenAndVanishesWhenClosed) {
    QTemporaryDir tmp;
    const QString folder = tmp.filePath(QStringLiteral("名单"));
    ASSERT_TRUE(QDir().mkdir(folder));
    platform::File scratch = platform::create_nameless(folder, QStringLiteral(".trellion-runs-"));
    ASSERT_TRUE(scratch.is_open());
    const std::string run(100000, 'x');
    ASSERT_TRUE(scratch.write_at(run.data(), run.size(), 0));
    // The run fills offsets 0 to 99,999, so these four bytes start at 100,000 and the file ends at
    // 100,004, where the last read must return 0 and not an error.
    ASSERT_TRUE(scratch.write_at("tail", 4, run.size()));
    char back[8] = {};
    EXPECT_EQ(scratch.read_at(back, 4, run.size()), 4);
    EXPECT_EQ(std::string(back, 4), "tail");
    EXPECT_EQ(scratch.read_at(back, 8, run.size() + 4), 0);  // at the end
    scratch.close();
    EXPECT_TRUE(listed(folder).isEmpty());
}

TEST(Platform, AReplacedFileHasANewStamp) {
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("结果库.db"));
    const QString other = tmp.filePath(QStringLiteral("新.db"));
    // Both files hold one byte, so their size cannot tell the stamps apart. Neither File object
    // outlives its statement.
    platform::create_new(path).write("a", 1);
    platform::create_new(other).write("b", 1);
    platform::FileStamp before;
    platform::FileStamp same;
    ASSERT_TRUE(platform::file_stamp(path, before));
    // Two stamps of an untouched file must be equal, otherwise the difference found after the
    // replacement would prove nothing.
    ASSERT_TRUE(platform::file_stamp(path, same));
    EXPECT_EQ(before, same);
    ASSERT_TRUE(platform::replace(other, path));
    platform::FileStamp after;
    ASSERT_TRUE(platform::file_stamp(path, after));
    EXPECT_NE(before, after);
    EXPECT_EQ(read_file(path), QByteArray("b"));
    // The replacing file was moved, not copied, so its old name has no stamp any more.
    EXPECT_FALSE(platform::file_stamp(other, after));
}

TEST(Platform, NamesReachLibrariesAndTheStandardLibraryUnchanged) {
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("客户😀.txt"));
    // The round trip may bring back the system's own separators, so they are turned into Qt's
    // slashes before the comparison.
    EXPECT_EQ(
        QDir::fromNativeSeparators(platform::from_library_path(platform::library_path(path).constData())),
        path);
    std::error_code error;
    std::filesystem::create_directories(platform::std_path(tmp.filePath(QStringLiteral("甲/乙😀"))), error);
    EXPECT_FALSE(error);
    // Looked up through Qt, so a name that the standard library had encoded differently would be
    // missing here.
    EXPECT_TRUE(QFileInfo(tmp.filePath(QStringLiteral("甲/乙😀"))).isDir());
}

}  // namespace
