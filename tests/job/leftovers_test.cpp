// What a job leaves behind when things go wrong: special files among the inputs, permissions of the
// files it saves, temporaries of dead processes, the workbook library's scratch files and messages,
// an output folder that turns read-only, and what the closing line then says.
#include "base/errors.h"
#include "base/platform.h"
#include "base/temp_files.h"
#include "input/cell_reader.h"
#include "job/job_checks.h"
#include "scan_job_support.h"
#include "support/test_support.h"
#include "writers/result_writer.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include <sys/stat.h>

namespace {

constexpr OutputFormat CSV = OutputFormat::Csv;
constexpr OutputFormat XLSX = OutputFormat::Xlsx;

ResultRow row_for(int i) {
    ResultRow row;
    row.phone = QStringLiteral("138001380%1").arg(i % 100, 2, 10, QLatin1Char('0'));
    row.status = RowStatus::Unlisted;
    row.source = QStringLiteral("名单.txt");
    row.row_no = i + 1;
    row.col_no = 1;
    row.raw = row.phone;
    return row;
}

// The targets of this process's open descriptors.
QStringList open_files() {
    QStringList targets;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        targets << QFile::symLinkTarget(fds.filePath(fd));
    return targets;
}

QStringList starting_with(const QStringList& texts, const QString& prefix) {
    QStringList found;
    for (const QString& text : texts)
        if (text.startsWith(prefix)) found << text;
    return found;
}

class Leftovers : public ScanJobTest {};

// ---- Special files among the inputs -----------------------------------------------------------------

TEST_F(Leftovers, PipesAreRefusedBeforeTheJobAndPassedOverInFolders) {
    SKIP_ON_WINDOWS("Windows 的文件夹中没有命名管道");
    const QString ok = input(QStringLiteral("folder/ok.txt"), "13800138000\n");
    const QString folder = QFileInfo(ok).path();
    ASSERT_TRUE(make_fifo(folder + QStringLiteral("/pipe.txt")));
    ASSERT_TRUE(QFile::link(ok, folder + QStringLiteral("/link.txt")));
    ASSERT_TRUE(make_fifo(folder + QStringLiteral("/pipe.docx")));  // never an input: no word about it
    const QString named = input_dir() + QStringLiteral("/named.txt");
    ASSERT_TRUE(make_fifo(named));

    // The start checks refuse a pipe named as an input.
    try {
        check_job_inputs({named}, QString());
        ADD_FAILURE() << "a pipe passed the start checks";
    } catch (const JobRefused& refused) {
        EXPECT_EQ(refused.refusal().kind, JobRefusal::Kind::NotRegularFile);
        EXPECT_EQ(refused.refusal().path, named);
    }
    // The reader refuses it without opening it (opening would wait for a writer).
    CellRecord record;
    EXPECT_THROW(iter_cells(named, Encoding::Auto, 0, std::nullopt, nullptr)->next(record), AppError);

    // A job that gets one anyway (it became a pipe after the checks) goes on with the others.
    const JobRun r = run(options({named, folder}));
    EXPECT_EQ(r.completion.outcome, JobOutcome::Errors);
    EXPECT_EQ(r.completion.stats.errors, 1);
    EXPECT_EQ(r.completion.stats.files, 1);
    EXPECT_TRUE(
        r.logged(QStringLiteral("无法读取文件：%1 · 不是普通文件（管道、设备等无法读取）").arg(named)));
    EXPECT_TRUE(
        r.logged(QStringLiteral("已跳过非普通文件：%1/pipe.txt（管道、设备等无法读取）").arg(folder)));
    EXPECT_TRUE(
        r.logged(QStringLiteral("已跳过链接文件：%1/link.txt（文件夹中的链接不会被跟随）").arg(folder)));
    EXPECT_TRUE(r.logs_starting(QStringLiteral("已跳过非普通文件：%1/pipe.docx").arg(folder)).isEmpty());
    EXPECT_EQ(csv_rows(out(QStringLiteral("ok_归属地.csv"))).size(), 1u);
}

// A file of an input folder swapped, once collection has found it, for a link to another file (a
// file the user may read but never chose) or for another file: the reader opens neither, the input
// fails and says why, and the other inputs go on. A link named explicitly is still read.
TEST_F(Leftovers, AFileSwappedAfterCollectionIsNotRead) {
    SKIP_ON_WINDOWS("测试用的符号链接在 Windows 上需要管理员权限");
    const QString secret = tmp.path() + QStringLiteral("/secret.txt");
    write_file(secret, "13900139000\n");
    const QString swapped = input(QStringLiteral("folder/a.txt"), "13800138000\n");
    const QString replaced = input(QStringLiteral("folder/b.txt"), "13800138000\n");
    const QString kept = input(QStringLiteral("folder/c.txt"), "13800138000\n");
    const QString named_link = input_dir() + QStringLiteral("/named.txt");
    ASSERT_TRUE(QFile::link(kept, named_link));
    const JobRun r = run(options({QFileInfo(swapped).path(), named_link}), [&](ScanWorker& worker) {
        QObject::connect(
            &worker, &ScanWorker::log, &worker,
            [&](const QString& line) {
                if (!line.startsWith(QStringLiteral("扫描已完成"))) return;
                QFile::remove(swapped);
                EXPECT_TRUE(QFile::link(secret, swapped));
                const QString other = tmp.path() + QStringLiteral("/other.txt");
                write_file(other, "13900139000\n");
                EXPECT_EQ(std::rename(QFile::encodeName(other).constData(),
                                      QFile::encodeName(replaced).constData()),
                          0);
            },
            Qt::DirectConnection);
    });
    EXPECT_EQ(r.completion.outcome, JobOutcome::Errors);
    EXPECT_EQ(r.completion.stats.errors, 2);
    EXPECT_TRUE(r.logged(
        QStringLiteral(
            "文件处理失败：%1 · 无法读取文件：它在找到之后被换成了链接，未读取（文件夹中的链接不会被跟随）。")
            .arg(swapped)))
        << r.logs.join('\n').toStdString();
    EXPECT_TRUE(
        r.logged(QStringLiteral("文件处理失败：%1 · 无法读取文件：它在找到之后被换成了另一个文件，未读取。")
                     .arg(replaced)))
        << r.logs.join('\n').toStdString();
    for (const ResultRow& row : store_rows(store_path()))
        EXPECT_NE(row.phone, QStringLiteral("13900139000"));
    // The explicit link and the file it names are one input, read through the link.
    EXPECT_EQ(csv_rows(out(QStringLiteral("named_归属地.csv"))).size(), 1u);
}

// ---- Saved files ------------------------------------------------------------------------------------

TEST_F(Leftovers, SavedFilesTakeTheUsersUmask) {
    SKIP_ON_WINDOWS("Windows 没有 umask，文件的权限来自文件夹");
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(002)}) {
        const mode_t previous = ::umask(mask);
        for (const OutputFormat format : {CSV, XLSX}) {
            for (const bool partial : {false, true}) {
                ResultWriter writer(output_dir(), QStringLiteral("名单"), format);
                writer.append(row_for(1));
                const QString saved = writer.finish(partial);
                struct stat st;
                ASSERT_EQ(::stat(QFile::encodeName(saved).constData(), &st), 0);
                EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask)
                    << saved.toStdString() << " under umask " << std::oct << mask;
            }
        }
        ::umask(previous);
    }
}

// ---- Temporaries of dead processes ------------------------------------------------------------------

TEST_F(Leftovers, OnlyTheTemporaryPartsOfDeadProcessesAreRemoved) {
    QDir().mkpath(output_dir());
    ResultWriter live(output_dir(), QStringLiteral("名单"), CSV);
    live.append(row_for(1));
    const QString dead = out(QStringLiteral(".zemra_0123456789abcdef.csv.part"));
    write_file(dead, "half a result");
    // Held by another open file description: a writer of another process.
    const QString held = out(QStringLiteral(".zemra_fedcba9876543210.xlsx.part"));
    write_file(held, "");
    platform::File holder = platform::lock_if_abandoned(held);
    ASSERT_TRUE(holder.is_open());
    write_file(out(QStringLiteral("notes.part")), "not ours");
#ifndef _WIN32
    // (Windows: a link is a shortcut file made by Explorer, never one of ours.)
    ASSERT_TRUE(QFile::link(dead, out(QStringLiteral(".zemra_link.csv.part"))));
#endif

    EXPECT_EQ(remove_stale_parts(output_dir()), 1);
    EXPECT_FALSE(QFile::exists(dead));
    EXPECT_TRUE(QFile::exists(live.temp()));
    EXPECT_TRUE(QFile::exists(held));
    EXPECT_TRUE(QFile::exists(out(QStringLiteral("notes.part"))));
#ifndef _WIN32
    EXPECT_TRUE(QFileInfo(out(QStringLiteral(".zemra_link.csv.part"))).isSymLink());
#endif
    holder.close();
    EXPECT_EQ(remove_stale_parts(output_dir()), 1);  // now nobody holds it
    EXPECT_TRUE(QFile::exists(live.temp()));
    EXPECT_FALSE(live.finish().isEmpty());
}

TEST_F(Leftovers, OnlyTheWorkFoldersOfDeadProcessesAreRemoved) {
    const QString base = tmp.path() + QStringLiteral("/system-temp");
    ASSERT_TRUE(QDir().mkpath(base));
    TempFolder live(base);
    EXPECT_TRUE(QFileInfo(live.path()).fileName().startsWith(QStringLiteral("zemra_phone_")));
#ifndef _WIN32
    // (Windows: the folder has the permissions of the user's temporary folder, which are the user's.)
    EXPECT_EQ(
        QFileInfo(live.path()).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup),
        QFile::Permissions());
#endif
    const QString dead = base + QStringLiteral("/zemra_phone_dead01");
    ASSERT_TRUE(QDir().mkpath(dead + QStringLiteral("/inner")));
    write_file(dead + QStringLiteral("/owner.lock"), "");
    write_file(dead + QStringLiteral("/results_1.sqlite"), "store");
    const QString unknown = base + QStringLiteral("/zemra_phone_nolock");  // not recognised as ours
    ASSERT_TRUE(QDir().mkpath(unknown));
    const QString other = base + QStringLiteral("/someone_else");
    ASSERT_TRUE(QDir().mkpath(other));
    write_file(other + QStringLiteral("/owner.lock"), "");

    // Folders of ours by their name that lost their lock (a kill while an older version removed
    // them, or before the lock was made): stale when their owner is gone or they are over a day old.
    QProcess ended;
    ended.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_list_tests")});
    ASSERT_TRUE(ended.waitForStarted(30000));
    const qint64 gone = ended.processId();
    ASSERT_TRUE(ended.waitForFinished(60000));
    const qint64 alive = QCoreApplication::applicationPid();
    const struct {
        QString name;
        bool old;
        bool removed;
    } lockless[] = {
        {QStringLiteral("zemra_phone_%1_k3v9x0aa").arg(gone), false, true},
        {QStringLiteral("zemra_phone_%1_k3v9x0ab").arg(alive), false, false},
        {QStringLiteral("zemra_phone_%1_k3v9x0ac").arg(alive), true, true},
        {QStringLiteral("zemra_phone_%1_short").arg(gone), true, false},
    };
    for (const auto& c : lockless) {
        const QString path = base + QLatin1Char('/') + c.name;
        ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inner")));
        write_file(path + QStringLiteral("/results_1.sqlite"), "store");
        if (c.old) {
            ASSERT_TRUE(make_older(path, 25)) << c.name.toStdString();
        }
    }

    EXPECT_EQ(remove_stale_temp_folders(base), 3);
    EXPECT_FALSE(QFileInfo::exists(dead));
    EXPECT_TRUE(QFileInfo::exists(live.path() + QStringLiteral("/owner.lock")));
    EXPECT_TRUE(QFileInfo::exists(unknown));
    EXPECT_TRUE(QFileInfo::exists(other));
    for (const auto& c : lockless)
        EXPECT_EQ(QFileInfo::exists(base + QLatin1Char('/') + c.name), !c.removed) << c.name.toStdString();

    const QString path = live.path();
    live.remove();
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(Leftovers, AMissingOrUnusableTemporaryFolderIsNamed) {
    const char* variable = platform::temp_variable();
    const QByteArray saved = qgetenv(variable);
    const QString plain = tmp.path() + QStringLiteral("/plain");
    write_file(plain, "");
    struct Case {
        QString tmpdir;
        QString reason;
    } cases[] = {
        {tmp.path() + QStringLiteral("/missing"), QStringLiteral("文件或文件夹不存在（代码 ENOENT）")},
        {plain, QStringLiteral("不是文件夹")},
    };
    for (const Case& c : cases) {
        qputenv(variable, QFile::encodeName(c.tmpdir));
        const QString expected = QStringLiteral("临时文件夹不可用：%1（%2）。请检查环境变量 %3。")
                                     .arg(native(c.tmpdir), c.reason, QLatin1String(variable));
        try {
            TempFolder folder;
            ADD_FAILURE() << "made a work folder in " << folder.path().toStdString();
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), expected);
        }
        EXPECT_EQ(remove_stale_temp_folders(), 0);
    }
    qputenv(variable, saved);
    EXPECT_FALSE(QFileInfo::exists(plain + QStringLiteral("/zemra_phone_")));
}

// ---- The workbook ------------------------------------------------------------------------------------

TEST_F(Leftovers, WorkbookNeedsNoScratchFiles) {
    SKIP_ON_WINDOWS("进程打开的文件从 /proc/self/fd 读出，Windows 没有它");
    TempFolder work(tmp.path());
    const QStringList work_files = QDir(work.path()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    const QStringList open_in_work = starting_with(open_files(), work.path());
    ResultWriter writer(output_dir(), QStringLiteral("名单"), XLSX, 3);
    for (int i = 0; i < 7; ++i)  // three worksheets
        writer.append(row_for(i));
    // The rows go straight into the temporary file: no other file is made or opened for them.
    const QStringList files = open_files();
    EXPECT_EQ(starting_with(files, work.path()), open_in_work) << files.join(' ').toStdString();
    EXPECT_EQ(starting_with(files, output_dir()), QStringList{writer.temp()});
    EXPECT_EQ(file_names(output_dir()), QStringList{QFileInfo(writer.temp()).fileName()});
    EXPECT_FALSE(writer.finish().isEmpty());
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), work_files);
}

TEST_F(Leftovers, ATemporaryFileReplacedMeanwhileIsNeverSaved) {
    SKIP_ON_WINDOWS("Windows 上打开中的文件被删除后名称仍被占用，原处放不下别的东西");
    for (const OutputFormat format : {CSV, XLSX}) {
        SCOPED_TRACE(stored_name(OUTPUT_FORMATS, format).toStdString());
        ResultWriter writer(output_dir(), QStringLiteral("名单"), format);
        writer.append(row_for(1));
        // A folder stands where the rows went: what the name shows now is not the result.
        ASSERT_TRUE(QFile::remove(writer.temp()));
        ASSERT_TRUE(QDir().mkdir(writer.temp()));

        QString message;
        try {
            writer.finish();
        } catch (const AppError& e) {
            message = e.message();
        }
        EXPECT_EQ(message, QStringLiteral("无法保存结果文件 %1：写入时使用的临时文件已被移走或替换。")
                               .arg(QDir::toNativeSeparators(output_dir() + QStringLiteral("/名单.") +
                                                             (format == XLSX ? "xlsx" : "csv"))));
        writer.abort();
        ASSERT_TRUE(QDir().rmdir(writer.temp()));
        EXPECT_TRUE(file_names(output_dir()).isEmpty());
    }
}

// ---- An output folder that turns read-only ----------------------------------------------------------

TEST_F(Leftovers, AFolderTurnedReadOnlyLosesTheTemporaryContentAndSaysSo) {
    SKIP_ON_WINDOWS("Windows 的文件夹没有这样的只读权限");
    const PermissionsBindRoot bound;
    const QString folder = output_dir() + QStringLiteral("/locked");
    for (const OutputFormat format : {CSV, XLSX}) {
        SCOPED_TRACE(stored_name(OUTPUT_FORMATS, format).toStdString());
        ResultWriter writer(folder, QStringLiteral("名单"), format);
        for (int i = 0; i < 100; ++i)
            writer.append(row_for(i));
        ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        EXPECT_THROW(writer.finish(), AppError);
        writer.abort();
        ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        EXPECT_EQ(writer.leftover(),
                  QStringLiteral(
                      "临时文件 %1 未能删除（没有访问权限（代码 EACCES）），其内容已清空，可稍后手动删除。")
                      .arg(writer.temp()));
        EXPECT_EQ(QFileInfo(writer.temp()).size(), 0);
        // The next run in that folder removes it.
        EXPECT_EQ(remove_stale_parts(folder), 1);
        EXPECT_TRUE(file_names(folder).isEmpty());
    }
}

// A file that fails while read and then cannot be saved either counts as one error; the log says
// what became of its temporary file, and the closing line that nothing was saved.
TEST_F(Leftovers, AFileThatFailsTwiceCountsOnce) {
    SKIP_ON_WINDOWS("Windows 的文件夹没有这样的只读权限");
    const PermissionsBindRoot bound;
    const QString broken = input(QStringLiteral("名单.xlsx"), "not a workbook");
    const QString folder = output_dir();
    QDir().mkpath(folder);
    const JobRun r = run(options({broken}), [folder](ScanWorker& worker) {
        // Between the failed read and the save, on the worker's thread.
        QObject::connect(
            &worker, &ScanWorker::log, &worker,
            [folder](const QString& line) {
                if (line.startsWith(QStringLiteral("文件处理失败：")))
                    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
            },
            Qt::DirectConnection);
    });
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(r.completion.stats.errors, 1);
    EXPECT_EQ(r.completion.outcome, JobOutcome::Errors);
    const QStringList saving = r.logs_starting(QStringLiteral("保存失败：") + broken + QStringLiteral(" · "));
    ASSERT_EQ(saving.size(), 1) << r.logs.join('\n').toStdString();
    EXPECT_TRUE(saving[0].contains(QStringLiteral("；已查询记录仍可从列表导出。临时文件 ")));
    EXPECT_TRUE(saving[0].endsWith(
        QStringLiteral("未能删除（没有访问权限（代码 EACCES）），其内容已清空，可稍后手动删除。")));
    EXPECT_EQ(r.completion.saved_files, 0);
    EXPECT_EQ(remove_stale_parts(folder), 1);
    EXPECT_TRUE(file_names(folder).isEmpty());
}

TEST(ClosingLine, SaysWhatWasReallySaved) {
    struct Case {
        const char* name;
        qint64 rows;
        int saved_files;
        qint64 saved_rows;
        QString end;
    } cases[] = {
        {"everything saved", 30666, 2, 30666, QStringLiteral("保存 30,666 条查询记录。")},
        {"nothing to save", 0, 0, 0, QStringLiteral("保存 0 条查询记录。")},
        {"no file saved", 30666, 0, 0, QStringLiteral("没有保存结果文件（已查询 30,666 条记录）。")},
        {"one file of two", 30666, 1, 20000,
         QStringLiteral("保存 20,000 条查询记录，10,666 条未能保存到结果文件。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanCompletion completion;
        completion.outcome = JobOutcome::Errors;
        completion.elapsed = 1.5;
        completion.stats.rows = c.rows;
        completion.saved_files = c.saved_files;
        completion.saved_rows = c.saved_rows;
        EXPECT_EQ(completion_line(completion), QStringLiteral("完成有错误，用时 1.50 秒；") + c.end);
    }
}

}  // namespace
