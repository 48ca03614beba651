// trellion-batch with a prefix table: --database, --database-mode and --write-database end to end.
#include "lookup/phone_database.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// A macro, because QStringLiteral needs the literal itself and could not take it from a function's
// parameter.
#define S QStringLiteral

struct BatchRun {
    // Stays -1 for a run that did not exit normally, so a crash cannot pass for one of the
    // expected statuses.
    int status = -1;
    QByteArray out;
    QString err;
};

class BatchImport : public ::testing::Test {
protected:
    // Runs the program to its end, for at most 120 seconds, and returns its status with both
    // output streams.
    BatchRun batch(const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Its own home: no local database cache of the user's is read.
        env.insert(S("HOME"), dir_.path());
        env.insert(S("XDG_DATA_HOME"), dir_.filePath(S("data")));
        process.setProcessEnvironment(env);
        process.start(QString::fromUtf8(TRELLION_BATCH), arguments);
        // With its input closed, a program that reads standard input sees the end at once instead
        // of waiting.
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(120000));
        BatchRun r;
        r.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        r.out = process.readAllStandardOutput();
        r.err = QString::fromUtf8(process.readAllStandardError());
        return r;
    }
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        write_file(path, bytes);
        return path;
    }
    QString table() {
        return file(S("号段2026.csv"),
                    S("号段,省份,城市,运营商\n1990000,广东省,广州市,电信\n1660001,湖北,武汉,联通\n"
                      "12345,湖北,武汉,联通\n")
                        .toUtf8());
    }
    // Holds the files of one test and the program's home, and is removed with the fixture.
    QTemporaryDir dir_;
};

TEST_F(BatchImport, WritesTheCombinedDatabaseAndReportsAsJson) {
    const QString out = dir_.filePath(S("combined.dat"));
    const BatchRun r = batch({S("--database"), table(), S("--write-database"), out, S("--json")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QJsonObject report = QJsonDocument::fromJson(r.out).object();
    EXPECT_EQ(report.value(S("rows")).toInt(), 3);
    EXPECT_EQ(report.value(S("accepted")).toInt(), 2);
    EXPECT_EQ(report.value(S("added")).toInt(), 2);
    EXPECT_EQ(report.value(S("changed")).toInt(), 0);
    // Both accepted prefixes were added, so none overlapped the built-in data. With nothing to
    // compare, the agreement is expected to be 1 and not 0.
    EXPECT_EQ(report.value(S("agree")).toDouble(), 1.0);
    EXPECT_EQ(report.value(S("mode")).toString(), S("supplement"));
    const QJsonArray skipped = report.value(S("skipped")).toArray();
    ASSERT_EQ(skipped.size(), 1);
    EXPECT_EQ(skipped[0].toObject().value(S("line")).toInt(), 4);
    EXPECT_EQ(skipped[0].toObject().value(S("reason")).toString(), S("号段不是 7 位数字：“12345”"));

    PhoneDatabase written(read_file(out), S("写出"));
    // The file is loaded again and its count checked twice: against the report, and against the
    // built-in count plus the two added prefixes.
    EXPECT_EQ(written.count(), report.value(S("prefixes")).toInt());
    EXPECT_EQ(written.count(), PhoneDatabase::builtin()->count() + 2);
    // The first seven digits, 1990000, select the table's row. Its city was given as 广州市 and is
    // expected without the 市.
    const LookupResult* found = written.lookup(S("19900001234"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->city, S("广州"));
    // Without --json the report goes to the error stream in words; replace keeps the table alone.
    const QString replaced = dir_.filePath(S("replaced.dat"));
    const BatchRun words = batch(
        {S("--database"), table(), S("--database-mode"), S("replace"), S("--write-database"), replaced});
    ASSERT_EQ(words.status, 0) << words.err.toStdString();
    EXPECT_TRUE(words.out.isEmpty());
    EXPECT_TRUE(words.err.contains(S("读取 3 行，接受 2 个号段，跳过 1 行"))) << words.err.toStdString();
    EXPECT_TRUE(words.err.contains(S("方式：替换"))) << words.err.toStdString();
    EXPECT_EQ(PhoneDatabase(read_file(replaced), S("替换")).count(), 2);
}

TEST_F(BatchImport, NeverReplacesAFileAndRefusesABadTableWithStatusTwo) {
    const QString existing = file(S("exists.dat"), "mine");
    // The table itself is good, so the existing output file is the sole reason for the refusal,
    // and its contents must survive.
    const BatchRun exists = batch({S("--database"), table(), S("--write-database"), existing});
    EXPECT_EQ(exists.status, 2);
    EXPECT_TRUE(exists.err.startsWith(S("文件已存在："))) << exists.err.toStdString();
    EXPECT_EQ(read_file(existing), QByteArray("mine"));

    // The refused runs below share this path. It must be absent after each, or a later run could
    // fail because the file exists and not because of its table.
    const QString out = dir_.filePath(S("never.dat"));
    struct Case {
        QString name;
        QByteArray bytes;
        QString says;
    } cases[] = {
        {S("both.csv"), S("号段,省份\n1990000,广东\n1990000,湖北\n").toUtf8(),
         S("号段表前后矛盾：号段 1990000 在第 2 行")},
        {S("names.csv"), S("姓名,电话\n张三,13800138000\n").toUtf8(), S("names.csv 中未找到号段列")},
        {S("broken.dat"), QByteArray("2502\xFF\xFF\xFF\x7F", 8),
         S("broken.dat 不是完整的 phone.dat 索引格式文件")},
    };
    // The message must open the error stream, so a refusal cannot hide behind other log lines. The
    // first table gives one prefix two provinces, the second has no prefix column.
    for (const Case& c : cases) {
        const BatchRun r = batch({S("--database"), file(c.name, c.bytes), S("--write-database"), out});
        EXPECT_EQ(r.status, 2) << c.name.toStdString();
        EXPECT_TRUE(r.err.startsWith(c.says)) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(out)) << c.name.toStdString();
    }
    // Without a table there is nothing to combine, so the option alone is a usage error.
    const BatchRun alone = batch({S("--write-database"), out});
    EXPECT_EQ(alone.status, 2);
    EXPECT_TRUE(alone.err.startsWith(S("--write-database 需要与 --database 一起使用。")));
}

// A job with a table as its database gives a 199 number the table's region in its result file.
TEST_F(BatchImport, AJobUsesTheCombinedData) {
    // The first number is covered by the table's 1990000. The second has no row there, so the
    // built-in data has to answer it, which shows that a table supplements by default.
    const QString numbers = file(S("numbers.txt"), "19900001234\n13800138000\n");
    const QString results = dir_.filePath(S("results"));
    const BatchRun r = batch({S("--database"), table(), numbers, S("-o"), results});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QString csv = QString::fromUtf8(read_file(results + S("/numbers_归属地.csv")));
    // The table's short and long forms arrive normalized: 广东省 and 广州市 lose their endings, and 电信
    // becomes 中国电信.
    EXPECT_TRUE(csv.contains(S("19900001234,广东 广州,中国电信,,匹配成功,广东,广州"))) << csv.toStdString();
    EXPECT_TRUE(csv.contains(S("13800138000,北京,中国移动,,匹配成功,北京,北京"))) << csv.toStdString();
}

TEST_F(BatchImport, HelpNamesTheOptions) {
    const BatchRun r = batch({S("--help")});
    const QString help = QString::fromUtf8(r.out);
    // Option names are checked together with their values. The texts contain Chinese, so they are
    // decoded as UTF-8.
    for (const char* option :
         {"--database-mode supplement|replace", "--write-database 文件", "phone.dat 索引格式"})
        EXPECT_TRUE(help.contains(QString::fromUtf8(option))) << option;
}

}  // namespace
