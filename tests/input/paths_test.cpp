#include "input/paths.h"
#include "base/file_names.h"
#include "input/collect.h"
#include "input/input_formats.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextCodec>
#include <functional>
#include <vector>

namespace {

// Fixture with a temporary folder per test. QTemporaryDir deletes the folder when the fixture is
// destroyed, so what a test creates below root needs no clean-up of its own.
class PathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        // The temporary path may itself run through a link. Path keys have links resolved, so
        // expected values built from an unresolved root would not match them.
        root = QDir(tmp.path()).canonicalPath();
    }
    // Creates the parent folders too, so a test can name a nested file such as "in/A/B/x.csv"
    // without preparing them. The returned path uses forward slashes; tests pass it through
    // native() or key_of() where the code under test gives another form.
    QString make(const QString& relative, const QByteArray& content = "13800138000\n") {
        const QString path = root + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        write_file(path, content);
        return path;
    }
    QString dir(const QString& relative) {
        const QString path = root + QLatin1Char('/') + relative;
        QDir().mkpath(path);
        return path;
    }
    QTemporaryDir tmp;
    QString root;
};

TEST_F(PathsTest, ParsePathsSplitsQuotesAndDeduplicates) {
    const QString a = make("a.csv");
    const QString b = make("b.csv");
    const QString semi = make("x;y.csv");
    // Link creation can fail on some systems; the link case below is then left out instead of
    // failing the test.
    const bool linked = make_link(a, root + "/link.csv");

    struct Case {
        QString text;
        QStringList expected;
    };
    // The semicolon file shows the order of decisions: the text is first tried whole as one
    // existing file, and split at semicolons and line breaks after that. Text holding nothing but
    // blanks gives an empty list. A missing file is still returned, since parsing does not require
    // a path to exist.
    std::vector<Case> cases = {
        {"", {}},
        {"  \n ", {}},
        {semi, {semi}},  // the whole text names one file
        {"\"" + semi + "\"", {semi}},
        {"\"" + semi + "\"; " + a, {semi, a}},  // among others it must be quoted
        {a + "；" + b, {a, b}},                 // full-width semicolon
        {a + "\r\n" + b + "\n", {a, b}},
        {a + ";" + a, {a}},        // same key: the first is kept
        {a + "; \"" + b, {a, b}},  // an unclosed quote is skipped
        {root + "/sub/../a.csv; " + root + "/missing.txt", {a, root + "/missing.txt"}},
    };
    if (linked) cases.push_back({a + ";" + root + "/link.csv", {a}});  // a link has its target's key
    for (const Case& c : cases)
        EXPECT_EQ(parse_paths(c.text), native(c.expected)) << c.text.toStdString();
}

TEST_F(PathsTest, FormatPathsRoundTripsThroughParsePaths) {
    // A blank, a semicolon and a folder: the second name would be split in two if format_paths did
    // not quote it.
    const QStringList paths = {make("名单 1.csv"), make("b;c.txt"), dir("客户")};
    const QString text = format_paths(paths);
    EXPECT_EQ(text, "\"" + paths[0] + "\"; \"" + paths[1] + "\"; \"" + paths[2] + "\"");
    EXPECT_EQ(parse_paths(text), native(paths));
}

TEST_F(PathsTest, PathKeyExpandsNormalisesAndResolvesLinksAsFarAsTheyExist) {
    const QString real = dir("real");
    const bool linked = make_link(real, root + "/alias");
    qputenv("TRELLION_TEST_DIR", root.toUtf8());
    qunsetenv("TRELLION_UNDEFINED");

    if (linked) {
        EXPECT_EQ(path_key(root + "/alias/x/../y.txt"), key_of(real + "/y.txt"));
        EXPECT_EQ(path_key("$TRELLION_TEST_DIR/alias"), key_of(real));
    }
    EXPECT_EQ(path_key(root + "/real/x/../y.txt"), key_of(real + "/y.txt"));
    EXPECT_EQ(path_key("${TRELLION_TEST_DIR}/real/new/deeper"), key_of(real + "/new/deeper"));
    EXPECT_EQ(absolute_path("~/x"), native(QDir::homePath() + "/x"));
    EXPECT_TRUE(absolute_path("$TRELLION_UNDEFINED/x").endsWith(native("/$TRELLION_UNDEFINED/x")));
    // The absolute form keeps the link.
    EXPECT_EQ(absolute_path(root + "/alias/./y"), native(root + "/alias/y"));
}

// A name that ends in a colon is no drive: a web address typed or dropped into the input box gives a
// key (it once walked up to "https:" for ever).
TEST_F(PathsTest, ANameEndingInAColonIsNoDrive) {
    EXPECT_EQ(path_key(root + "/https://example.com/名单.csv"),
              key_of(root + "/https:/example.com/名单.csv"));
    EXPECT_EQ(parse_paths(QStringLiteral("https://example.com/名单.csv")).size(), 1);
}

#ifdef _WIN32
// Windows names one file in many ways: any letter case (the drive letter's too) and either separator.
// They all give one key, lower-cased with backslashes.
// A path on a drive the system does not have gives its key as written (it once walked up to the
// drive's root for ever, hanging the window as the path was typed).
TEST_F(PathsTest, APathOnADriveThatIsNotThereGivesItsKey) {
    QString drive;
    for (char letter = 'Y'; letter > 'D' && drive.isEmpty(); --letter)
        if (!QDir(QStringLiteral("%1:/").arg(QLatin1Char(letter))).exists())
            drive = QString(QLatin1Char(letter));
    if (drive.isEmpty()) GTEST_SKIP() << "every drive letter from E to Y is in use";
    EXPECT_EQ(path_key(drive + QStringLiteral(":/客户/名单.csv")),
              drive.toLower() + QStringLiteral(":\\客户\\名单.csv"));
}

TEST_F(PathsTest, WindowsFormsOfOneFileGiveOneKey) {
    const QString file = make("Mixed/Name.TXT");
    const QString key = path_key(file);
    EXPECT_EQ(key, key.toLower());
    EXPECT_FALSE(key.contains(QLatin1Char('/'))) << key.toStdString();
    for (const QString& form :
         {file.toLower(), file.toUpper(), QDir::toNativeSeparators(file),
          QDir::toNativeSeparators(file.left(1).toLower() + file.mid(1)), root + "/mixed/sub/../name.txt"}) {
        SCOPED_TRACE(form.toStdString());
        EXPECT_EQ(path_key(form), key);
    }
}
#endif

TEST_F(PathsTest, InsideComparesWholeComponents) {
    const QString a = dir("a");
    // "ab" begins with the same letters as "a". A plain string prefix test would take it for
    // something inside "a"; the comparison has to stop at a separator.
    dir("ab");
    EXPECT_TRUE(inside(a + "/x/y.csv", a));
    EXPECT_TRUE(inside(a, a));
    // With the third argument true the folder itself no longer counts as inside, which leaves just
    // what lies below it.
    EXPECT_FALSE(inside(a, a, true));
    EXPECT_FALSE(inside(root + "/ab", a));
    EXPECT_FALSE(inside(root, a));
    // The root path already ends in a separator. A prefix made by adding another would match
    // nothing, so the root needs its own handling.
    EXPECT_TRUE(inside(a, QDir::rootPath()));
}

// A file is an input by the table of formats: its extension from the last dot, in any case, names
// the reader; the chooser's filter lists the same extensions.
TEST(InputFormats, TheExtensionNamesTheReader) {
    const struct {
        const char* name;
        const InputFormat* format;
    } cases[] = {
        {"名单.txt", &INPUT_FORMATS[0]},
        {"名单.CSV", &INPUT_FORMATS[1]},
        {"a.b.Tsv", &INPUT_FORMATS[2]},
        {"x.log", &INPUT_FORMATS[3]},
        {"x.vcf", &INPUT_FORMATS[4]},
        {"x.XLSX", &INPUT_FORMATS[5]},
        {"x.xlsm", &INPUT_FORMATS[6]},
        {"x.xls", &INPUT_FORMATS[7]},
        {"wps.ET", &INPUT_FORMATS[8]},
        {"导出.htm", &INPUT_FORMATS[9]},
        {"page.html", &INPUT_FORMATS[10]},
        {"x.csv.bak", nullptr},
        {"notes.docx", nullptr},
        {".csv", nullptr},
        {"csv", nullptr},
        {"dir.xlsx/name", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(input_format_of(QString::fromUtf8(c.name)), c.format);
        EXPECT_EQ(is_input_name(QString::fromUtf8(c.name)), c.format != nullptr);
    }
    EXPECT_EQ(input_file_filter(), QStringLiteral("支持的文件 (*.txt *.csv *.tsv *.log *.vcf *.xlsx *.xlsm "
                                                  "*.xls *.et *.htm *.html);;所有文件 (*)"));
}

TEST(NamespaceNames, UniqueWithoutRegardToCase) {
    // The last path component is the name. "a" clashes with "A" when case is ignored and becomes
    // "a_1", keeping its own letter case; the third folder gets the next number, "A_2". The order
    // of the input is kept.
    EXPECT_EQ(namespace_names({"/p/A", "/q/a", "/r/A"}), (QStringList{"A", "a_1", "A_2"}));
    EXPECT_EQ(namespace_names({"/x/客户", "/y/客户/"}), (QStringList{"客户", "客户_1"}));
    // The root has no last component to take a name from, so it gets a fixed one.
    EXPECT_EQ(namespace_names({"/"}), QStringList{"根目录"});
}

// A sink that keeps the inputs table in memory and records what the job would see.
struct MemorySink : CollectSink {
    QVector<InputRow> rows;
    QStringList logs;
    int errors = 0;
    int commits = 0;
    int checks = 0;
    // Number of check() calls that pass before cancellation; a negative value means no
    // cancellation.
    int cancel_after = -1;
    // Runs inside commit(), which lets a test change the folder tree in the middle of a scan.
    std::function<void()> on_commit;

    // Refuses a row whose key is already stored and answers false, leaving the first row in place.
    // That is what makes a file reached twice, directly and by the walk, a single input.
    bool insert_input(const InputRow& row) override {
        for (const InputRow& r : rows)
            if (r.path_key == row.path_key) return false;
        rows.append(row);
        return true;
    }
    void commit() override {
        ++commits;
        if (on_commit) on_commit();
    }
    void log(const QString& m) override { logs.append(m); }
    void count_error() override { ++errors; }
    void scanning() override {}
    void check() override {
        // Calls are counted just while cancellation is armed. With cancel_after at 4, calls one to
        // four return and the fifth throws.
        if (cancel_after >= 0 && ++checks > cancel_after) throw Cancelled();
    }
    // Gives "path|relative" for each row with forward slashes on every platform, for example
    // "in/A/B/x.csv|A/B"; nothing follows the bar when the row has no relative folder.
    QStringList relative_paths(const QString& base) const {
        QStringList out;
        for (const InputRow& r : rows)
            out.append(QDir(base).relativeFilePath(r.path) + "|" + QDir::fromNativeSeparators(r.relative));
        return out;
    }
};

// Adds a fixed input tree, a sink and the last result. The tree mixes files to be collected with
// entries the walk must pass over.
class CollectTest : public PathsTest {
protected:
    void SetUp() override {
        // The base part has to run first: it sets root, on which the paths below are built.
        PathsTest::SetUp();
        make("in/a.txt");
        make("in/~$lock.xlsx");
        make("in/notes.docx");
        make("in/a.txt.lnk", QByteArray("L\0\0\0", 4));  // a Windows shortcut: no input type, never followed
        make("in/empty.txt", "");
        make("in/A/B/x.csv");
        make("in/out/old_归属地.csv");
        links = make_link(root + "/in/A", root + "/in/linked_dir");
        // The call stands before "&& links" so that the second link is attempted even if the first
        // failed; links is true just when both exist.
        links = make_link(root + "/in/a.txt", root + "/in/linked_file.txt") && links;
        make("other/y.xlsx");
    }
    // The sink is not cleared here, so rows and logs of several runs in one test add up unless the
    // test replaces the sink.
    CollectResult run(CollectOptions options) {
        result = collect_inputs(options, sink);
        return result;
    }
    MemorySink sink;
    CollectResult result;
    bool links = false;
};

TEST_F(CollectTest, WalksWithoutLinksLockFilesOrTheOutputFolder) {
    CollectOptions o;
    o.paths = QStringList{root + "/in"};
    // The output folder lies inside the input folder. Without the exclusion, results of an earlier
    // job such as old_归属地.csv would be read as input again.
    o.output = root + "/in/out";
    o.recursive = true;
    run(o);
    QStringList got = sink.relative_paths(root);
    // Folder listing order is not part of what is promised, so the rows are sorted before
    // comparison.
    got.sort();
    EXPECT_EQ(got, (QStringList{"in/A/B/x.csv|", "in/a.txt|", "in/empty.txt|"}));
    EXPECT_EQ(result.files, 3);
    for (const InputRow& r : sink.rows) {
        if (r.path.endsWith("empty.txt")) {
            // An empty file is recorded with size 1, not 0.
            EXPECT_EQ(r.size, 1);
        }
    }
    // The links are passed over, with a word to the user; they are no errors.
    QStringList logs = sink.logs;
    // Sorting goes by code unit, and 夹 comes before the full-width colon, so the folder message
    // stands ahead of the file message in the expected list.
    logs.sort();
    if (links) {
        EXPECT_EQ(
            logs,
            (QStringList{
                "已跳过链接文件夹：" + native(root + "/in/linked_dir") + "（文件夹中的链接不会被跟随）",
                "已跳过链接文件：" + native(root + "/in/linked_file.txt") + "（文件夹中的链接不会被跟随）"}));
    } else {
        EXPECT_EQ(logs, QStringList());
    }
    EXPECT_EQ(sink.errors, 0);
}

// A deep tree is walked at the same cost per folder at every depth: nothing is resolved on the way
// down (a resolution looks at every component of its path, which made the walk cost the cube of the
// depth). The keys are still those of the files' real paths, so a root inside another is one input.
TEST_F(CollectTest, DeepFoldersAreWalkedWithoutResolvingEachPath) {
    constexpr int DEPTH = 1000;
    QString deep = root + "/deep";
    for (int level = 0; level < DEPTH; ++level)
        deep += "/d";
    ASSERT_TRUE(QDir().mkpath(deep));
    make("deep/top.txt");
    write_file(deep + "/bottom.csv", "13800138000\n");
    CollectOptions o;
    // The bottom folder as a second root: met again by the first root's walk, it stays one input.
    o.paths = QStringList{root + "/deep", deep};
    o.output = root + "/out";
    o.recursive = true;
    o.preserve = true;
    const int before = path_resolutions();
    run(o);
    EXPECT_LT(path_resolutions() - before, 20);
    ASSERT_EQ(sink.rows.size(), 2);
    EXPECT_EQ(sink.rows[0].path_key, path_key(root + "/deep/top.txt"));
    EXPECT_EQ(sink.rows[1].path_key, path_key(deep + "/bottom.csv"));
    EXPECT_EQ(QDir::fromNativeSeparators(sink.rows[1].relative).count(QLatin1Char('/')), DEPTH);
    EXPECT_EQ(sink.errors, 0);
}

TEST_F(CollectTest, OutputFolderEqualToTheInputFolderIsScanned) {
    CollectOptions o;
    o.paths = QStringList{root + "/in/out"};
    // A folder the user names as input is scanned even if results go there too; the exclusion
    // concerns an output folder met below an input.
    o.output = root + "/in/out";
    run(o);
    EXPECT_EQ(sink.relative_paths(root), QStringList{"in/out/old_归属地.csv|"});
}

TEST_F(CollectTest, RelativeFoldersOnlyWhenRecursiveAndPreserving) {
    struct Case {
        bool recursive;
        bool preserve;
        QStringList roots;
        QStringList expected;
    } cases[] = {
        {true, false, {"in"}, {"in/A/B/x.csv|"}},
        {true, true, {"in"}, {"in/A/B/x.csv|A/B"}},
        {true, true, {"in", "other"}, {"in/A/B/x.csv|in/A/B", "other/y.xlsx|other"}},
    };
    for (const Case& c : cases) {
        // A fresh sink per case: rows left from the previous case would have the same keys and the
        // new ones would be refused.
        sink = MemorySink();
        CollectOptions o;
        for (const QString& r : c.roots)
            o.paths.append(root + "/" + r);
        o.output = root + "/results";
        o.recursive = c.recursive;
        o.preserve = c.preserve;
        run(o);
        QStringList got;
        for (const QString& line : sink.relative_paths(root))
            if (line.contains("x.csv") || line.contains("y.xlsx")) got.append(line);
        got.sort();
        EXPECT_EQ(got, c.expected) << c.roots.join(',').toStdString() << c.preserve;
    }
}

TEST_F(CollectTest, ExplicitFilesComeFirstAndKeepTheirPlaceAndOwner) {
    if (!links) GTEST_SKIP() << NO_LINKS_REASON;
    CollectOptions o;
    // The folder is listed first on purpose; the two files named after it must still come out
    // ahead of what the walk finds.
    o.paths = QStringList{root + "/in", root + "/in/A/B/x.csv", root + "/in/linked_file.txt"};
    o.output = root + "/results";
    o.recursive = true;
    o.preserve = true;
    o.pasted = " 13800138000 ";
    run(o);
    ASSERT_GE(sink.rows.size(), 3);
    EXPECT_EQ(sink.rows[0].path, root + "/in/A/B/x.csv");
    // Though named directly, x.csv lies in the given folder "in" and keeps its relative place
    // there. The walk meets it later and its row is refused as a duplicate.
    EXPECT_EQ(sink.rows[0].relative, native("A/B"));
    // The explicit file link is taken; it resolves to a.txt, so the walk does not add a.txt again.
    EXPECT_EQ(sink.rows[1].path, root + "/in/linked_file.txt");
    EXPECT_EQ(sink.rows[1].path_key, key_of(root + "/in/a.txt"));
    EXPECT_EQ(sink.rows.last().path, PASTED_PATH);
    EXPECT_EQ(sink.rows.last().path_key, PASTED_KEY);
    // Eleven digits and the two blanks around them: the pasted text is measured untrimmed.
    EXPECT_EQ(sink.rows.last().size, 13);
    EXPECT_EQ(result.files, 5);  // x.csv, linked a.txt, empty.txt, out/old_归属地.csv, pasted
    qint64 total = 0;
    for (const InputRow& r : sink.rows)
        total += r.size;
    EXPECT_EQ(result.total_size, total);
}

TEST_F(CollectTest, PastedTextAloneIsOneInputAndBlankPastedTextNone) {
    CollectOptions o;
    o.pasted = "  \n\t ";
    EXPECT_EQ(run(o).files, 0);
    o.pasted = "电话 13800138000";
    EXPECT_EQ(run(o).files, 1);
    // Size is in bytes, not characters: in UTF-8 the two Chinese characters take 6, the blank 1
    // and the digits 11, together 18.
    EXPECT_EQ(sink.rows.last().size, QByteArray("电话 13800138000").size());
}

TEST_F(CollectTest, FolderThatCannotBeListedIsCountedAndLogged) {
    CollectOptions o;
    o.paths = QStringList{root + "/in"};
    o.recursive = true;
    // The sub-folder disappears after the root was listed, before it is taken from the stack.
    sink.on_commit = [&] { QDir(root + "/in/A").removeRecursively(); };
    run(o);
    EXPECT_EQ(sink.errors, 1);
    // Messages about skipped links may be in the log as well, so the scan failures are picked out
    // by their opening words.
    const QStringList failures = sink.logs.filter(QRegularExpression("^无法扫描目录："));
    ASSERT_EQ(failures.size(), 1) << sink.logs.join('\n').toStdString();
    EXPECT_TRUE(failures[0].startsWith("无法扫描目录：" + native(root + "/in/A") + " · "))
        << failures[0].toStdString();
    EXPECT_EQ(result.files, 3);  // a.txt, empty.txt and out/old_归属地.csv are still recorded
}

TEST_F(CollectTest, VanishedExplicitFileIsReported) {
    CollectOptions o;
    o.paths = QStringList{root + "/gone.txt"};
    run(o);
    EXPECT_EQ(sink.errors, 1);
    ASSERT_EQ(sink.logs.size(), 1);
    EXPECT_TRUE(sink.logs[0].startsWith("无法读取文件：" + native(root + "/gone.txt") + " · "));
}

TEST_F(CollectTest, CancelStopsAtTheNextCheckKeepingCommittedRows) {
    CollectOptions o;
    o.paths = QStringList{root + "/in"};
    o.recursive = true;
    sink.cancel_after = 4;
    EXPECT_THROW(collect_inputs(o, sink), Cancelled);
    // A full walk of this tree would give four rows. Listing order decides which entries the first
    // checks cover, so an upper bound is tested, not an exact number.
    EXPECT_LT(sink.rows.size(), 3);
}

// Every name the system can list turns into a text and back into the same bytes; valid UTF-8 reads
// as itself, and what is not UTF-8 is shown decoded as GB 18030 where it is valid GB 18030.
TEST(FileNames, EveryByteSequenceSurvivesTheRoundTripAndShowsReadably) {
    SKIP_ON_WINDOWS("Windows 的文件名是 UTF-16，不会是字节");
    std::vector<QByteArray> names = {"plain.txt",
                                     "客户名单.txt",
                                     QByteArray("\xBF\xCD\xBB\xA7.txt"),
                                     "\xEE\xBE\x80 taken.txt",
                                     "\xC3\x28\xFF\x80",
                                     "\xF0\x9F\x98\x80.csv",
                                     "\xE4\xBD"};
    QByteArray every;
    // Byte 0 is left out because it ends a C string and cannot occur in a file name.
    for (int b = 1; b < 256; ++b)
        every += char(b);
    names.push_back(every);
    for (const QByteArray& name : names) {
        SCOPED_TRACE(name.toHex().toStdString());
        EXPECT_EQ(QFile::encodeName(QFile::decodeName(name)), name);
    }
    EXPECT_EQ(QFile::decodeName("客户名单.txt"), QString::fromUtf8("客户名单.txt"));
    // Decoded piece by piece, with a character cut between the pieces, the bytes stay the same.
    QTextDecoder pieces(QTextCodec::codecForLocale());
    // The first two characters take three bytes each, so a cut after four bytes leaves one byte of
    // the second character waiting in the decoder. The two bytes that follow them are not UTF-8
    // and must survive next to valid text.
    const QByteArray mixed = "客户" + QByteArray("\xBF\xCD") + "名";
    QString joined = pieces.toUnicode(mixed.left(4));
    joined += pieces.toUnicode(mixed.mid(4));
    EXPECT_EQ(QFile::encodeName(joined), mixed);
    // Bytes that are not UTF-8 are carried through, so the decoder must not report them as a
    // failure.
    EXPECT_FALSE(pieces.hasFailure());
    const QByteArray gbk = QTextCodec::codecForName("GBK")->fromUnicode(QString::fromUtf8("客户名单.txt"));
    // The first case has a UTF-8 folder and a GBK name in one path, so decoding the whole path
    // with one encoding would spoil one of them. The second drops the four bytes of ".txt" to get
    // a GBK folder name. Bytes valid in neither encoding are shown as one replacement character
    // apiece.
    const struct {
        QByteArray bytes;
        QString shown;
    } cases[] = {
        {"/数据/" + gbk, QString::fromUtf8("/数据/客户名单.txt")},
        {"/" + gbk.left(gbk.size() - 4) + "/a.txt", QString::fromUtf8("/客户名单/a.txt")},
        {"/x/\xFF\xFFname.txt", QString::fromUtf8("/x/\uFFFD\uFFFDname.txt")},
        {"/数据/plain.txt", QString::fromUtf8("/数据/plain.txt")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        EXPECT_EQ(shown_path(QFile::decodeName(c.bytes)), c.shown);
    }
}

// A file whose name is in GBK bytes, as a folder unpacked from an archive made on Windows holds it,
// is collected under a path that opens it.
TEST_F(CollectTest, AFileNamedInGbkBytesIsCollectedAndOpens) {
    SKIP_ON_WINDOWS("Windows 的文件名是 UTF-16，不会是 GBK 字节");
    const QByteArray gbk = QTextCodec::codecForName("GBK")->fromUnicode(QString::fromUtf8("客户名单.txt"));
    QDir().mkpath(root + "/gbk");
    const QByteArray native = QFile::encodeName(root + "/gbk/") + gbk;
    {
        // fopen takes the bytes as they are, so the name on disk does not depend on the Qt
        // conversion that this test examines.
        FILE* raw = std::fopen(native.constData(), "wb");
        ASSERT_NE(raw, nullptr);
        std::fputs("13800138000\n", raw);
        std::fclose(raw);
    }
    CollectOptions o;
    o.paths = QStringList{root + "/gbk"};
    run(o);
    EXPECT_EQ(sink.errors, 0) << sink.logs.join('\n').toStdString();
    ASSERT_EQ(sink.rows.size(), 1);
    // The stored path has to encode back to the very bytes on disk; the readable form from
    // shown_path is for display and would not open the file.
    EXPECT_EQ(QFile::encodeName(sink.rows[0].path), native);
    EXPECT_EQ(shown_path(sink.rows[0].path), root + QString::fromUtf8("/gbk/客户名单.txt"));
    QFile file(sink.rows[0].path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "13800138000\n");
    // The toolkit's own listing (file dialogs, removing a folder) sees the file too.
    EXPECT_EQ(QDir(root + "/gbk").entryList(QDir::Files), QStringList{sink.rows[0].path.section('/', -1)});
    // The folder can go just if the file in it was deleted, which needs its name turned back into
    // the right bytes.
    EXPECT_TRUE(QDir(root + "/gbk").removeRecursively());
    EXPECT_FALSE(QFileInfo::exists(root + "/gbk"));
}

}  // namespace
