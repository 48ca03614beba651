// End-to-end runs of the real trellion-batch program.
#include "job/scan_job_support.h"

#include "base/number_format.h"
#include "database/database_worker.h"
#include "support/jphn_builder.h"
#include "support/test_support.h"
#include "support/xls_builder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTextCodec>

#include <sqlite3.h>
#include <csignal>
#include <map>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

// The environment variable that names the temporary folder (Windows takes TMP before TEMP).
#ifdef _WIN32
const char TEMP_VARIABLE[] = "TMP";
#else
const char TEMP_VARIABLE[] = "TMPDIR";
#endif

QString S(const char* utf8) {
    return QString::fromUtf8(utf8);
}

struct BatchRun {
    int status = -1;
    QString out;
    QString err;
    QStringList err_lines() const { return err.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    QJsonObject json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }
};

class BatchTest : public ScanJobTest {
protected:
    void SetUp() override {
        ScanJobTest::SetUp();
        QDir().mkpath(home());
        QDir().mkpath(temp_dir());
    }
    QString home() const { return tmp.path() + QStringLiteral("/home"); }
    QString temp_dir() const { return tmp.path() + QStringLiteral("/tmp"); }
    QString cache_dir() const {
        return home() + QStringLiteral("/%1/%2").arg(QLatin1String(ORGANIZATION_NAME),
                                                     QLatin1String(APPLICATION_NAME));
    }

    // `extra` adds to or overrides the environment.
    void start(QProcess& process, const QStringList& arguments,
               const QList<QPair<QString, QString>>& extra = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home());
        env.insert(QLatin1String(TEMP_VARIABLE), temp_dir());
#ifdef _WIN32
        env.insert(QStringLiteral("TEMP"), temp_dir());  // taken when TMP is not set
#endif
        for (const auto& [name, value] : extra)
            env.insert(name, value);
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(input_dir());
        process.start(QStringLiteral(TRELLION_BATCH), arguments);
        EXPECT_TRUE(process.waitForStarted(30000));
    }

#ifndef _WIN32
    // Numbers the long job has read and handled before it is stopped.
    static constexpr int LONG_JOB_LINES = 1000;

    // Starts a job with `options` that cannot end before the test stops it: its numbers come, as
    // pasted input, from a named pipe that the test holds open (`feed`, closed by the caller). Returns
    // once the job has handled LONG_JOB_LINES numbers, with what it logged so far: it takes the next
    // line only after the ones before, so once it has taken one more the first are handled.
    QByteArray start_long_job(QProcess& process, const QStringList& options, int& feed) {
        const QString pipe = tmp.path() + QStringLiteral("/numbers");
        EXPECT_TRUE(make_fifo(pipe));
        // Open for reading too, so that neither side waits for the other to open it.
        feed = ::open(QFile::encodeName(pipe).constData(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(feed, 0);
        start(process, QStringList{"--pasted-file", pipe, "-o", output_dir(), "--database", database_file()} +
                           options);
        process.closeWriteChannel();
        for (const int lines : {LONG_JOB_LINES, 1}) {
            const QByteArray numbers = QByteArray("13800138000\n").repeated(lines);
            EXPECT_EQ(::write(feed, numbers.constData(), size_t(numbers.size())), numbers.size());
            // Until the job has read every byte of them.
            int unread = 1;
            while (process.state() == QProcess::Running && ::ioctl(feed, FIONREAD, &unread) == 0 &&
                   unread > 0)
                process.waitForFinished(5);
        }
        QByteArray err = process.readAllStandardError();
        EXPECT_EQ(process.state(), QProcess::Running) << err.toStdString();
        return err;
    }
#endif

    BatchRun batch(const QStringList& arguments, const QByteArray& input = QByteArray()) {
        QProcess process;
        start(process, arguments);
        process.write(input);
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(240000));
        return finish(process);
    }

    static BatchRun finish(QProcess& process) {
        BatchRun r;
        r.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        // (Windows ends the lines of the standard streams with CR LF.)
        r.out = QString::fromUtf8(process.readAllStandardOutput())
                    .replace(QLatin1String("\r\n"), QLatin1String("\n"));
        r.err = QString::fromUtf8(process.readAllStandardError())
                    .replace(QLatin1String("\r\n"), QLatin1String("\n"));
        return r;
    }

    // A database file with the entries of the worker tests.
    QString database_file() {
        const QString path = tmp.path() + QStringLiteral("/test.dat");
        write_file(path, test_database()->payload());
        return path;
    }
};

TEST_F(BatchTest, HelpIsChinese) {
    const BatchRun r = batch({QStringLiteral("--help")});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.startsWith(S("用法：trellion-batch"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(
        S("退出状态：0 全部完成；1 完成但有错误；2 任务失败或参数有误；3 强制退出；130 已停止。")));
}

// The options as --help lists them, one entry per option: its names and value, a tab and its text
// with its wrapped lines joined ("-o, --output 目录\t结果文件的保存目录…").
QStringList help_options(const QString& help) {
    QStringList options;
    const QStringList lines =
        help.section(S("选项：\n"), 1).section(QStringLiteral("\n\n"), 0, 0).split('\n');
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("  -"))) {
            // The name column ends where two spaces begin (a value follows its name after one); a
            // long name stands alone, its text on the lines below.
            const int end = line.indexOf(QLatin1String("  "), 2);
            options.append(end < 0 ? line.mid(2) + '\t'
                                   : line.mid(2, end - 2) + '\t' + line.mid(end).trimmed());
        } else if (!options.isEmpty()) {
            options.last() += line.trimmed();
        }
    }
    return options;
}

// The options of the manual page's OPTIONS section in the same form: each ".TP" paragraph's tag and
// text, roff's escapes undone.
QStringList manual_options(const QString& page) {
    const auto plain = [](QString text) {
        text.remove(QLatin1String("\\:")).replace(QLatin1String("\\-"), QLatin1String("-"));
        return text.replace(QLatin1String("\\e"), QLatin1String("\\"));
    };
    QStringList options;
    const QStringList lines = page.section(S("\n.SH OPTIONS\n"), 1).section(S("\n.SH "), 0, 0).split('\n');
    for (int i = 0; i + 2 < lines.size(); ++i) {
        if (lines[i] != QLatin1String(".TP")) continue;
        // .B "name" or .BI "name " "value"
        QStringList tag = lines[i + 1].section(' ', 1).split('"', Qt::SkipEmptyParts);
        tag.removeAll(QStringLiteral(" "));
        options.append(plain(tag.join(QString())) + '\t' + plain(lines[i + 2]));
    }
    return options;
}

// The help and the manual page are made from one table: the same options with the same texts, and
// the parser knows every one of them.
TEST_F(BatchTest, HelpAndManualPageListTheSameOptionsAndTheParserKnowsThem) {
    SKIP_ON_WINDOWS("Windows 版本不带手册页");
    const BatchRun r = batch({QStringLiteral("--help")});
    const QStringList help = help_options(r.out);
    const QString page =
        QString::fromUtf8(read_file(QStringLiteral(TRELLION_BINARY_DIR "/packaging/trellion-batch.1")));
    EXPECT_EQ(manual_options(page), help);
    // What the help has always listed, in its order.
    QStringList names;
    for (const QString& option : help)
        names << option.section('\t', 0, 0).section(',', -1).trimmed().section(' ', 0, 0);
    EXPECT_EQ(names.mid(0, 3), (QStringList{"--output", "--pasted-file", "--recursive"}));
    for (const char* name : {"--format", "--dedup", "--store", "--summary", "--help", "--version"})
        EXPECT_TRUE(names.contains(QLatin1String(name))) << name;
    EXPECT_TRUE(help.contains(S("--dedup none|file|all\t号码去重：不去重（默认）、文件内去重、全部去重")));
    // Each option given alone is taken (a value where it needs one): none is "未知选项".
    for (const QString& option : help) {
        const QStringList words = option.section('\t', 0, 0).section(',', -1).trimmed().split(' ');
        QStringList arguments{words.first()};
        if (words.size() > 1) arguments << QStringLiteral("x");
        const BatchRun run = batch(arguments);
        EXPECT_FALSE(run.err.contains(S("未知选项"))) << words.first().toStdString() << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(S("参数有误"))) << words.first().toStdString() << run.err.toStdString();
    }
}

TEST_F(BatchTest, VersionNamesTheReleaseAndTheBuiltInData) {
    const BatchRun r = batch({QStringLiteral("--version")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.split(QLatin1Char('\n')),
              QStringList({S("trellion-batch ") + QLatin1String(APP_VERSION),
                           S("内置号段数据库：数据日期 %1，%2 条号段记录")
                               .arg(QString::fromUtf8(DB_DATE), grouped(DB_ENTRY_COUNT)),
                           QString()}));
    EXPECT_EQ(r.err, QString());
}

TEST_F(BatchTest, BadArgumentsExitWithTwoAndSayWhy) {
    const QString a = input("a.txt", "13800138000\n");
    const QString bad_db = input("bad.dat", "JPHN");
    write_file(output_dir() + "/taken", "a file");
    struct Case {
        QStringList arguments;
        QString message;
    } cases[] = {
        // The start checks in a terminal's words: options, not the window's buttons.
        {{}, S("请指定输入文件或文件夹，或用 --pasted-file 给出待查询号码。\n")},
        {{a}, S("请用 -o 指定结果保存目录。\n")},
        {{a, "-o", " \"\" "}, S("请用 -o 指定结果保存目录。\n")},
        {{a, "-o", output_dir() + "/taken"},
         S("保存位置必须是目录，不能是文件：") + native(output_dir() + "/taken") + "\n"},
        {{"missing.txt", "-o", output_dir()},
         S("输入路径不存在：") + native(input_dir() + "/missing.txt") + "\n"},
        {{input("a.doc", "x"), "-o", output_dir()},
         S("不支持此文件格式：%1（可处理 TXT、CSV、TSV、LOG、VCF、XLSX、XLSM、XLS、ET、HTM、HTML）\n")
             .arg(native(input_dir() + "/a.doc"))},
        {{a, "-o", output_dir(), "--format", "doc"}, S("--format 的值“doc”无效，可选：csv、xlsx。")},
        {{a, "-o", output_dir(), "--dedup", "some"}, S("--dedup 的值“some”无效")},
        {{a, "-o", output_dir(), "--encoding", "latin1"}, S("--encoding 的值“latin1”无效")},
        {{a, "-o", output_dir(), "--column", "x"}, S("--column 必须是 0 到 16384 之间的整数。")},
        {{a, "-o", output_dir(), "--column", "16385"}, S("--column 必须是 0 到 16384 之间的整数。")},
        {{a, "-o", output_dir(), "--bogus"}, S("未知选项：bogus")},
        {{"--pasted-file", "none.txt", "-o", output_dir()}, S("粘贴文件不存在：none.txt")},
        {{a, "-o", output_dir(), "--database", bad_db}, S("数据库大小不正确。")},
        {{a, "-o", output_dir(), "--database", tmp.path() + "/none.dat"}, S("无法读取数据库文件")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const BatchRun r = batch(c.arguments);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    EXPECT_EQ(file_names(output_dir()), QStringList{"taken"}) << "no result file after a refused start";
}

TEST_F(BatchTest, RunsAJobWithPastedInputAndReportsItAsJson) {
    const QString a = input("名单.csv", "姓名,电话\n张三,13800138000\n李四,15500000000\n");
    const QString store = tmp.path() + "/kept.sqlite";
    const QString folder = output_dir() + "/new/nested";
    const BatchRun r = batch({a, "-o", folder, "--pasted-file", "-", "--store", store, "--json", "--database",
                              database_file(), "--column", "2", "--dedup", "all"},
                             "17000131234\n13800138000\n");
    ASSERT_EQ(r.status, 0) << r.err.toStdString();

    const QJsonObject json = r.json();
    EXPECT_EQ(json["outcome"].toString(), "completed");
    EXPECT_EQ(json["error"].toString(), "");
    EXPECT_GE(json["elapsed"].toDouble(), 0.0);
    const QJsonObject stats = json["stats"].toObject();
    const std::pair<const char*, int> expected_stats[] = {{"total", 4},   {"matched", 2},    {"unknown", 1},
                                                          {"invalid", 0}, {"duplicates", 1}, {"rows", 3},
                                                          {"files", 2},   {"done", 2},       {"errors", 0}};
    for (const auto& [key, value] : expected_stats)
        EXPECT_EQ(stats[key].toInt(), value) << key;
    const QStringList outputs =
        native(QStringList{folder + S("/名单_归属地.csv"), folder + S("/粘贴号码_归属地.csv")});
    EXPECT_EQ(json["outputs"].toArray().toVariantList(), QVariant(outputs).toList());

    // The second column only: the header cell yields nothing, so two rows; the pasted repeat is dropped.
    EXPECT_EQ(csv_rows(outputs[0]).size(), 2u);
    const std::vector<QStringList> pasted = csv_rows(outputs[1]);
    ASSERT_EQ(pasted.size(), 1u);
    EXPECT_EQ(pasted[0][3], S("小米移动"));
    // The kept store is whole in its own file: its log was copied in before the job reported its end.
    EXPECT_FALSE(QFileInfo::exists(store + "-wal"));
    EXPECT_EQ(store_rows(store).size(), 3u);
    EXPECT_EQ(file_names(folder), (QStringList{S("名单_归属地.csv"), S("粘贴号码_归属地.csv")}))
        << "the write probe is gone";

    const QRegularExpression line_format(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d  \\S"));
    for (const QString& line : r.err_lines())
        EXPECT_TRUE(line_format.match(line).hasMatch()) << line.toStdString();
    EXPECT_TRUE(r.err.contains(S("  已找到 2 个输入；归属地库：test.dat。\n")));
    EXPECT_TRUE(r.err.contains(S("  已完成，用时 ")));
    EXPECT_TRUE(r.err.contains(S("秒；保存 3 条查询记录。\n")));
}

// The summary of every stored row: in the JSON record with --json, in Chinese on standard error
// without it; the counts are those of the store's own rows.
TEST_F(BatchTest, SummaryCountsTheStoredRows) {
    const QString numbers = input("numbers.txt",
                                  "13800131234\n13800135678\n13900131234\n17000131234\n"
                                  "15500000000\n12345678901\n13900139999\n");
    const QString store = tmp.path() + "/summary.sqlite";
    const BatchRun r = batch({numbers, "-o", output_dir(), "--store", store, "--database", database_file(),
                              "--summary", "--json"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const std::vector<ResultRow> rows = store_rows(store);
    ASSERT_EQ(rows.size(), 7u);

    std::map<QString, int> statuses, carriers, provinces, cities;
    for (const ResultRow& row : rows) {
        ++statuses[status_text(row.status)];
        ++carriers[row.carrier + '|' + row.virtual_];
        ++provinces[row.province];
        if (!row.province.isEmpty()) ++cities[row.province + '|' + row.city];
    }
    const QJsonObject summary = r.json()["summary"].toObject();
    EXPECT_EQ(summary["total"].toInt(), 7);
    const auto counts = [&summary](const char* table, const char* key, const char* detail) {
        std::map<QString, int> found;
        for (const QJsonValue& line : summary[table].toArray()) {
            const QJsonObject o = line.toObject();
            const QString name = detail ? o[detail].toString() + '|' + o[key].toString() : o[key].toString();
            if (o["count"].toInt() > 0) found[name] = o["count"].toInt();
        }
        return found;
    };
    EXPECT_EQ(counts("status", "status", nullptr), statuses);
    std::map<QString, int> carrier_counts;
    for (const QJsonValue& line : summary["carrier"].toArray()) {
        const QJsonObject o = line.toObject();
        carrier_counts[o["carrier"].toString() + '|' + o["virtual"].toString()] = o["count"].toInt();
    }
    EXPECT_EQ(carrier_counts, carriers);
    EXPECT_EQ(counts("province", "province", nullptr), provinces);
    EXPECT_EQ(counts("city", "city", "province"), cities);
    // 深圳 holds 3 of 广东's 3 rows; the carriers' shares are of all 7 rows.
    EXPECT_DOUBLE_EQ(summary["city"].toArray()[0].toObject()["share"].toDouble(), 1.0);
    EXPECT_EQ(summary["status"].toArray()[0].toObject()["status"].toString(), S("匹配成功"));
    EXPECT_DOUBLE_EQ(summary["status"].toArray()[0].toObject()["share"].toDouble(), 0.7143);
    EXPECT_FALSE(r.err.contains(S("统计：")));

    // Without --json the same tables go to standard error, and nothing to standard output.
    const BatchRun text = batch({numbers, "-o", output_dir(), "--database", database_file(), "--summary"});
    ASSERT_EQ(text.status, 0) << text.err.toStdString();
    EXPECT_TRUE(text.out.isEmpty());
    const QStringList lines = text.err_lines();
    const int start = lines.indexOf(S("统计：共 7 条"));
    ASSERT_GE(start, 0) << text.err.toStdString();
    EXPECT_EQ(lines.mid(start + 1, 5),
              (QStringList{S("按状态"), S("  匹配成功：5（71.4%）"), S("  未收录：1（14.3%）"),
                           S("  无效号码：1（14.3%）"), S("按运营商（虚拟运营商单列）")}));
    EXPECT_TRUE(lines.contains(S("  广东 深圳：3（100.0%）"))) << text.err.toStdString();
    EXPECT_TRUE(lines.contains(S("  中国联通 小米移动：1（14.3%）"))) << text.err.toStdString();
}

TEST_F(BatchTest, ExitStatusFollowsTheOutcome) {
    const QString good = input("good.txt", "13800138000\n");
    const QString bad = input("bad.csv", "13800138000\n\"13900139000\n");
    const QString empty_dir = input_dir() + "/empty";
    QDir().mkpath(empty_dir);
    struct Case {
        QStringList inputs;
        int status;
        const char* outcome;
    } cases[] = {
        {{good}, 0, "completed"},
        {{good, bad}, 1, "errors"},
        {{empty_dir}, 2, "failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome);
        const BatchRun r =
            batch(c.inputs + QStringList{"-o", output_dir(), "--json", "--database", database_file()});
        EXPECT_EQ(r.status, c.status) << r.err.toStdString();
        EXPECT_EQ(r.json()["outcome"].toString(), c.outcome);
    }
    EXPECT_TRUE(file_names(temp_dir()).isEmpty() &&
                QDir(temp_dir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty())
        << "the temporary store is removed";
}

TEST_F(BatchTest, LogLinesAreSingleLines) {
    SKIP_ON_WINDOWS("Windows 的文件名不能含有换行符");
    // A file name with a line break appears in log messages; each message stays one line.
    const QString a = input("甲\n乙.txt", "13800138000\n");
    const BatchRun r = batch({a, "-o", output_dir(), "--database", database_file()});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(S("  正在处理：") + input_dir() + S("/甲 乙.txt\n"))) << r.err.toStdString();
}

TEST_F(BatchTest, WithoutADatabaseFileItLoadsTheSoundCacheLikeTheWindow) {
    SKIP_ON_WINDOWS("Windows 的应用数据文件夹由系统决定，测试不能把它换到临时位置");
    QDir().mkpath(cache_dir());
    const QByteArray payload = test_database()->payload();
    write_file(cache_dir() + "/phone-v3.dat", payload);
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex());
    write_file(cache_dir() + "/phone-v3.json", cache_metadata(digest, S("缓存库"), S("测试")));
    const QString a = input("a.txt", "17000131234\n");
    const BatchRun r = batch({a, "-o", output_dir()});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(S("归属地库：缓存库。")));
    EXPECT_EQ(csv_rows(output_dir() + S("/a_归属地.csv")).at(0).at(3), S("小米移动"));

    // A damaged cache: the built-in database takes over, and the log says why.
    write_file(cache_dir() + "/phone-v3.dat", payload + "x");
    const BatchRun fallback = batch({a, "-o", output_dir()});
    ASSERT_EQ(fallback.status, 0) << fallback.err.toStdString();
    EXPECT_TRUE(fallback.err.contains(S("本地数据库不可用，已切换内置库：")));
    EXPECT_TRUE(fallback.err.contains(S("归属地库：%1。").arg(QString::fromUtf8(DB_DATE))));
}

TEST_F(BatchTest, InterruptSavesThePartialFileAndExitsWith130) {
    SKIP_ON_WINDOWS("停止请求在 Windows 上是控制台的 Ctrl+C 事件，测试进程无法向子进程发送");
#ifndef _WIN32
    QProcess process;
    int feed = -1;
    const QByteArray err = start_long_job(process, {"--json"}, feed);
    ASSERT_TRUE(send_signal(process.processId(), SIGINT));
    ASSERT_TRUE(process.waitForFinished(240000));
    ::close(feed);
    BatchRun r = finish(process);
    r.err.prepend(QString::fromUtf8(err));
    EXPECT_EQ(r.status, 130) << r.err.toStdString();
    EXPECT_EQ(r.json()["outcome"].toString(), "stopped");
    EXPECT_TRUE(r.err.contains(S("已请求停止，正在保存已处理结果，请稍候。")));
    ASSERT_EQ(file_names(output_dir()), QStringList{S("粘贴号码_归属地_部分.csv")});
    const int rows = r.json()["stats"].toObject()["rows"].toInt();
    EXPECT_GE(rows, LONG_JOB_LINES);
    EXPECT_EQ(int(csv_rows(output_dir() + S("/粘贴号码_归属地_部分.csv")).size()), rows);
#endif
}

TEST_F(BatchTest, EveryInputFormatGivesItsResultFileAndStoreRows) {
    // A workbook written by the program itself serves as the XLSX and XLSM input: numbers in column 1.
    const QString made = tmp.path() + "/made";
    const QString seed = input("seed/名单.txt", "13800138000\n13900139000\n");
    ASSERT_EQ(batch({seed, "-o", made, "--format", "xlsx", "--database", database_file()}).status, 0);
    const QByteArray workbook = read_file(made + S("/名单_归属地.xlsx"));
    QFile::remove(seed);

    using namespace xls_builder;
    const QByteArray xls = xls_file(workbook_stream(
        xf(0), {{S("号码页"),
                 label(0, 0, "13800138000") + number(1, 0, 13900139000.0) + label(2, 1, "15500000000")}}));
    struct Input {
        const char* name;
        QByteArray content;
        std::vector<const char*> phones;  // the numbers of the result file, in order
        const char* sheet;
    } inputs[] = {
        {"a.txt", "13800138000\n+86 139-0013-9000\n", {"13800138000", "13900139000"}, ""},
        {"b.log", "2024-01-01 来电 13800138000 已接\n", {"13800138000"}, ""},
        {"c.vcf",
         "BEGIN:VCARD\r\nFN:张三\r\nTEL;TYPE=CELL:+86 139 0013 9000\r\nEND:VCARD\r\n",
         {"13900139000"},
         ""},
        {"d.csv", "13800138000,张三\n1.3900139E+10,李四\n", {"13800138000", "13900139000"}, ""},
        {"e.tsv", "13900139000\t王五\n", {"13900139000"}, ""},
        {"f.xlsx", workbook, {"13800138000", "13900139000"}, "查询结果"},
        {"g.xlsm", workbook, {"13800138000", "13900139000"}, "查询结果"},
        {"h.xls", xls, {"13800138000", "13900139000"}, "号码页"},
    };
    QStringList paths;
    for (const Input& in : inputs)
        paths << input(S(in.name), in.content);
    const QString store = tmp.path() + "/all.sqlite";
    const BatchRun r = batch(paths + QStringList{"-o", output_dir(), "--column", "1", "--json", "--store",
                                                 store, "--database", database_file()});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.json()["stats"].toObject()["files"].toInt(), 8);

    const std::vector<ResultRow> rows = store_rows(store);
    std::size_t next = 0;
    for (const Input& in : inputs) {
        SCOPED_TRACE(in.name);
        const QString stem = QFileInfo(S(in.name)).completeBaseName();
        const std::vector<QStringList> file = csv_rows(out(stem + S("_归属地.csv")));
        ASSERT_EQ(file.size(), in.phones.size());
        for (std::size_t i = 0; i < file.size(); ++i, ++next) {
            const QString phone = QString::fromLatin1(in.phones[i]);
            EXPECT_EQ(file[i][0], phone);
            EXPECT_EQ(file[i][1], phone.startsWith("138") ? S("北京") : S("广东 深圳"));
            EXPECT_EQ(file[i][4], S("匹配成功"));
            EXPECT_EQ(file[i][8], S(in.sheet));
            // The store holds the same rows, input after input.
            ASSERT_LT(next, rows.size());
            EXPECT_EQ(rows[next].phone, phone);
            EXPECT_EQ(rows[next].source, native(input_dir() + '/' + S(in.name)));
        }
    }
    EXPECT_EQ(next, rows.size());
}

}  // namespace

namespace {

// The work folders in a temporary folder.
QStringList work_folders(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("zemra_phone_*")}, QDir::Dirs | QDir::Hidden);
}

}  // namespace

// A run killed in the instant its result file gets its final name: the name holds the whole file,
// never an empty one, and the next run clears what the killed one left (its hidden temporary file
// and its work folder) and takes the next name.
TEST_F(BatchTest, AKillAtTheFinalNameLeavesTheWholeFileAndTheNextRunClearsUp) {
    const QString a = input("a.txt", "13800138000\n13900139000\n15500000000\n");
    QProcess killed;
    start(killed, {a, "-o", output_dir(), "--database", database_file()},
          {{"TRELLION_CRASH_AT", "writer-final-name"}});
    ASSERT_TRUE(killed.waitForFinished(240000));
    ASSERT_EQ(killed.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(csv_rows(output_dir() + S("/a_归属地.csv")).size(), 3u);
#ifdef _WIN32
    // (Windows gives the file its final name in one step: no second name stays behind.)
    EXPECT_EQ(file_names(output_dir()).size(), 1) << file_names(output_dir()).join(' ').toStdString();
#else
    EXPECT_EQ(file_names(output_dir()).size(), 2) << file_names(output_dir()).join(' ').toStdString();
#endif
    EXPECT_EQ(work_folders(temp_dir()).size(), 1);

    const BatchRun next = batch({a, "-o", output_dir(), "--database", database_file()});
    ASSERT_EQ(next.status, 0) << next.err.toStdString();
    EXPECT_EQ(file_names(output_dir()), (QStringList{S("a_归属地.csv"), S("a_归属地_1.csv")}));
    EXPECT_EQ(csv_rows(output_dir() + S("/a_归属地.csv")), csv_rows(output_dir() + S("/a_归属地_1.csv")));
    EXPECT_TRUE(work_folders(temp_dir()).isEmpty());
}

// A run with a kept store killed once its first rows are committed (the write-ahead log not yet
// copied into the file): whoever opens the store next finds it sound, holding the first rows of the
// input, in order, and no half row.
TEST_F(BatchTest, AKillWhileRowsAreStoredLeavesASoundStoreOfTheFirstRows) {
    QByteArray numbers;
    for (int i = 0; i < 20000; ++i)
        numbers += QByteArray::number(13800000000LL + i) + '\n';
    const QString a = input("a.txt", numbers);
    const QString store = tmp.path() + S("/kept.sqlite");
    QProcess killed;
    start(killed, {a, "-o", output_dir(), "--store", store, "--database", database_file()},
          {{"TRELLION_CRASH_AT", "store-rows-committed"}});
    ASSERT_TRUE(killed.waitForFinished(240000));
    ASSERT_EQ(killed.exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(QFileInfo::exists(store + "-wal")) << "the rows were still in the log";
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(store).constData(), &raw, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        Connection db(raw);
        Statement check = db.prepare("PRAGMA integrity_check");
        ASSERT_TRUE(check.step());
        EXPECT_EQ(check.column_text(0), S("ok"));
    }
    const std::vector<ResultRow> rows = store_rows(store);
    ASSERT_FALSE(rows.empty());
    EXPECT_LT(rows.size(), 20000u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].phone, QString::number(13800000000LL + qint64(i))) << i;
        ASSERT_EQ(rows[i].row_no, qint64(i) + 1);
    }
}

// A kill while a run removes its work folder (through a test seam: once the contents are gone)
// leaves the folder with its lock, and the next run knows it by that and removes it.
TEST_F(BatchTest, AKillWhileTheWorkFolderGoesLeavesItsLockAndTheNextRunRemovesIt) {
    const QString a = input("a.txt", "13800138000\n");
    QProcess killed;
    start(killed, {a, "-o", output_dir(), "--database", database_file()},
          {{"TRELLION_CRASH_AT", "work-folder-emptied"}});
    ASSERT_TRUE(killed.waitForFinished(240000));
    ASSERT_EQ(killed.exitStatus(), QProcess::CrashExit);
    const QStringList left = work_folders(temp_dir());
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(QDir(temp_dir() + QLatin1Char('/') + left[0])
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{S("owner.lock")});

    const BatchRun next = batch({a, "-o", output_dir() + S("/2"), "--database", database_file()});
    ASSERT_EQ(next.status, 0) << next.err.toStdString();
    EXPECT_TRUE(work_folders(temp_dir()).isEmpty());
}

// The second of two stop signals ends the run at once: no partial file, no temporary file, no work
// folder, and an exit status of its own. (Two different signals: a repeated one may merge.)
TEST_F(BatchTest, ASecondStopSignalRemovesTheTemporariesAndExitsWithThree) {
    SKIP_ON_WINDOWS("停止请求在 Windows 上是控制台的 Ctrl+C 事件，测试进程无法向子进程发送");
#ifndef _WIN32
    QProcess process;
    int feed = -1;
    const QByteArray err = start_long_job(process, {"--format", "xlsx"}, feed);
    ASSERT_TRUE(send_signal(process.processId(), SIGINT));
    ASSERT_TRUE(send_signal(process.processId(), SIGTERM));
    ASSERT_TRUE(process.waitForFinished(240000));
    ::close(feed);
    BatchRun r = finish(process);
    r.err.prepend(QString::fromUtf8(err));
    EXPECT_EQ(r.status, 3) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(S("已强制退出：当前文件的结果未保存，临时文件已删除。")));
    EXPECT_TRUE(file_names(output_dir()).isEmpty()) << file_names(output_dir()).join(' ').toStdString();
    EXPECT_TRUE(work_folders(temp_dir()).isEmpty());
#endif
}

TEST_F(BatchTest, AMissingTemporaryFolderIsNamedAndNothingIsMadeElsewhere) {
    const QString missing = tmp.path() + S("/没有这个");
    const QStringList root_before = QDir(S("/")).entryList(QDir::AllEntries | QDir::Hidden);
    QProcess process;
    start(process, {input("a.txt", "13800138000\n"), "-o", output_dir(), "--database", database_file()},
          {{TEMP_VARIABLE, missing}});
    ASSERT_TRUE(process.waitForFinished(240000));
    const BatchRun r = finish(process);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(
        r.err.contains(S("临时文件夹不可用：%1（文件或文件夹不存在（代码 ENOENT））。请检查环境变量 %2。")
                           .arg(native(missing), QLatin1String(TEMP_VARIABLE))))
        << r.err.toStdString();
    EXPECT_EQ(QDir(S("/")).entryList(QDir::AllEntries | QDir::Hidden), root_before);
    EXPECT_FALSE(QFileInfo::exists(output_dir()) && !file_names(output_dir()).isEmpty());
}

TEST_F(BatchTest, APipeAmongTheInputsIsRefusedAtOnce) {
    SKIP_ON_WINDOWS("Windows 的文件夹中没有命名管道");
    const QString pipe = input_dir() + S("/x.txt");
    ASSERT_TRUE(make_fifo(pipe));
    const BatchRun r = batch({pipe, input("ok.txt", "13800138000\n"), "-o", output_dir()});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.startsWith(
        S("不是普通文件：%1（管道、设备等特殊文件不能作为输入；管道可用 --pasted-file 读取）\n").arg(pipe)))
        << r.err.toStdString();
}

TEST_F(BatchTest, ADatabaseFileThatIsNoRegularFileIsRefusedBeforeItIsOpened) {
    SKIP_ON_WINDOWS("Windows 的文件夹中没有命名管道");
    // No one ever writes the pipe: an open that waited for its writer would never return.
    const QString pipe = tmp.path() + S("/phone.dat");
    ASSERT_TRUE(make_fifo(pipe));
    const BatchRun r = batch({input("a.txt", "13800138000\n"), "-o", output_dir(), "--database", pipe});
    EXPECT_EQ(r.status, 2) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(S("无法读取文件 phone.dat：不是普通文件（管道、设备等无法读取）。")))
        << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(output_dir()) && !file_names(output_dir()).isEmpty());
}

// A database file that never answers (a share that hangs; here a test seam that holds the read for
// ever): one stop signal ends the program, since no file has been read yet.
TEST_F(BatchTest, OneStopSignalEndsTheWaitForTheDatabaseFile) {
    SKIP_ON_WINDOWS("停止请求在 Windows 上是控制台的 Ctrl+C 事件，测试进程无法向子进程发送");
    QProcess process;
    start(process, {input("a.txt", "13800138000\n"), "-o", output_dir(), "--database", database_file()},
          {{S("TRELLION_HOLD_AT"), S("database-read")}});
    QByteArray err;
    while (!err.contains("holding at database-read") && process.state() == QProcess::Running) {
        process.waitForReadyRead(1000);
        err += process.readAllStandardError();
    }
    ASSERT_EQ(process.state(), QProcess::Running) << err.toStdString();
    ASSERT_TRUE(send_signal(process.processId(), SIGINT));
    ASSERT_TRUE(process.waitForFinished(60000));
    BatchRun r = finish(process);
    r.err.prepend(QString::fromUtf8(err));
    EXPECT_EQ(r.status, 130) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(S("已停止：尚未开始处理任何文件。"))) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(output_dir()) && !file_names(output_dir()).isEmpty());
    EXPECT_TRUE(work_folders(temp_dir()).isEmpty());
}

// A named store is always a new file: someone's database, an empty file, the store of an earlier
// run, or a log beside the path are refused before anything is written, and stay as they were.
TEST_F(BatchTest, AStoreThatExistsIsRefusedAndLeftAsItWas) {
    const QString a = input("a.txt", "13800138000\n");
    const QString kept = tmp.path() + "/kept.sqlite";
    ASSERT_EQ(batch({a, "-o", output_dir(), "--store", kept, "--database", database_file()}).status, 0);
    QFile::remove(out(S("a_归属地.csv")));

    const QString foreign = tmp.path() + "/foreign.db";
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(foreign).constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE people (name TEXT); INSERT INTO people VALUES ('x')",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    const QString empty = input("empty.db", QByteArray());
    const QString beside = tmp.path() + "/new.sqlite";
    write_file(beside + "-wal", "not ours");
    const struct {
        QString store;
        QString named;  // the file the message names
    } cases[] = {{foreign, foreign}, {empty, empty}, {kept, kept}, {beside, beside + "-wal"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.store.toStdString());
        const QByteArray before = QFileInfo::exists(c.store) ? read_file(c.store) : QByteArray();
        const BatchRun r = batch({a, "-o", output_dir(), "--store", c.store, "--database", database_file()});
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.startsWith(
            S("结果库文件已存在：%1\n--store 只创建新文件，不会写入已有文件；请指定一个不存在的文件名。\n")
                .arg(native(c.named))))
            << r.err.toStdString();
        EXPECT_EQ(QFileInfo::exists(c.store) ? read_file(c.store) : QByteArray(), before);
        EXPECT_TRUE(file_names(output_dir()).isEmpty()) << file_names(output_dir()).join(' ').toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(foreign + "-wal"));
    EXPECT_FALSE(QFileInfo::exists(beside));
}

// A file named in GBK bytes is read, in a folder and named on the command line; the log shows its
// name decoded, and its result file gets that readable name in UTF-8.
TEST_F(BatchTest, AFileNamedInGbkBytesIsReadAndItsResultNamedReadably) {
    SKIP_ON_WINDOWS("Windows 的文件名是 UTF-16，不会是 GBK 字节");
    const QByteArray gbk = QTextCodec::codecForName("GBK")->fromUnicode(S("客户名单.txt"));
    const QString folder = input_dir() + "/gbk";
    QDir().mkpath(folder);
    const QString file = QFile::decodeName(QFile::encodeName(folder + "/") + gbk);
    write_file(file, "13800138000\n");
    ASSERT_TRUE(QFileInfo::exists(QFile::decodeName(QFile::encodeName(folder + "/") + gbk)));
    for (const QString& named : {folder, file}) {
        SCOPED_TRACE(named.toStdString());
        QDir(output_dir()).removeRecursively();
        const BatchRun r = batch({named, "-o", output_dir(), "--database", database_file()});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(S("正在处理：%1/客户名单.txt\n").arg(folder))) << r.err.toStdString();
        EXPECT_EQ(file_names(output_dir()), QStringList{S("客户名单_归属地.csv")});
        const std::vector<QStringList> rows = csv_rows(out(S("客户名单_归属地.csv")));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][0], S("13800138000"));
        EXPECT_EQ(rows[0][7], S("%1/客户名单.txt").arg(folder));
    }
}

// Pasted input is read as a stream, line by line with the text files' line limit: an endless source
// without line breaks fails at the limit instead of filling the memory.
TEST_F(BatchTest, PastedInputIsAStreamWithTheLineLimit) {
#ifdef _WIN32
    // (Windows has no endless file: five megabytes without a line break stand in for one.)
    const QString endless = input("zeros", QByteArray(5 << 20, '\0'));
#else
    const QString endless = QStringLiteral("/dev/zero");
#endif
    const BatchRun r = batch({"--pasted-file", endless, "-o", output_dir(), "--database", database_file()});
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(S("  文件处理失败：粘贴号码 · 单行超过 4 MB，请将号码分行后重试。\n")))
        << r.err.toStdString();
    EXPECT_EQ(file_names(output_dir()), QStringList{S("粘贴号码_归属地_部分.csv")});
}

// A single stop signal ends the wait for pasted input that has not come yet: on a named pipe that no
// one writes, and on standard input that stays open; the job ends as stopped.
TEST_F(BatchTest, OneStopSignalEndsTheWaitForPastedInput) {
    SKIP_ON_WINDOWS("停止请求在 Windows 上是控制台的 Ctrl+C 事件，测试进程无法向子进程发送");
    const QString fifo = tmp.path() + "/fifo";
    ASSERT_TRUE(make_fifo(fifo));
    const struct {
        const char* source;
        int signal;
    } cases[] = {{"fifo", SIGTERM}, {"-", SIGINT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        QDir(output_dir()).removeRecursively();
        const QString source = QLatin1String(c.source) == "fifo" ? fifo : S("-");
        QProcess process;
        start(process, {"--pasted-file", source, "-o", output_dir(), "--database", database_file()});
        QByteArray err;
        while (!err.contains(S("正在处理：粘贴号码").toUtf8()) && process.state() == QProcess::Running) {
            process.waitForReadyRead(1000);
            err += process.readAllStandardError();
        }
        ASSERT_EQ(process.state(), QProcess::Running) << err.toStdString();
        ASSERT_TRUE(send_signal(process.processId(), c.signal));
        ASSERT_TRUE(process.waitForFinished(60000));
        BatchRun r = finish(process);
        r.err.prepend(QString::fromUtf8(err));
        EXPECT_EQ(r.status, 130) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(S("已请求停止"))) << r.err.toStdString();
        EXPECT_EQ(file_names(output_dir()), QStringList{S("粘贴号码_归属地_部分.csv")});
    }
}
