// The export split into one file per group: a new folder "<name>_按省份" beside what is there, one file
// per group named as the list shows it (safe for both file systems), each with its rows in the list's
// order, and "统计" listing them in the files' format; the files' rows add up to the filtered rows; a stop
// keeps the files saved and saves the current one as "_部分".
#include "results/split_export.h"
#include "results/export_worker.h"
#include "support/store_fixture.h"
#include "support/test_support.h"
#include "support/xlsx_probe.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <map>

namespace {

// Builds a stored row directly, without any parsing, so a test can pair a number with whatever
// region and status it needs. The texts are UTF-8 literals. Fields not set here, such as the row
// number, keep the defaults of ResultRow.
ResultRow row_of(const char* phone, const char* province, const char* city, const char* carrier,
                 const char* brand, RowStatus status) {
    ResultRow r;
    r.phone = QString::fromUtf8(phone);
    r.province = QString::fromUtf8(province);
    r.city = QString::fromUtf8(city);
    // An empty province leaves the location empty too. Such rows are the ones expected under
    // "无归属地" when splitting by province or by city.
    r.location = r.province.isEmpty() ? QString() : location_text(r.province, r.city);
    r.carrier = QString::fromUtf8(carrier);
    r.virtual_ = QString::fromUtf8(brand);
    r.status = status;
    r.source = QStringLiteral("名单.txt");
    r.raw = r.phone;
    return r;
}

// The order of these seven rows is part of the tests: the expected files list their numbers in it,
// and the counts below (four of 中国移动, five matched, provinces of 2, 2, 2 and 1 rows) come from it.
// A row added or moved here changes those expectations.
const std::vector<ResultRow>& rows() {
    static const std::vector<ResultRow> all = {
        row_of("13800138000", "北京", "北京", "中国移动", "", RowStatus::Matched),
        row_of("13912345678", "江苏", "常州", "中国移动", "", RowStatus::Matched),
        row_of("17000000001", "", "", "中国联通", "小米移动", RowStatus::Unlisted),
        row_of("1234", "", "", "", "", RowStatus::Invalid),
        row_of("13800138001", "北京", "北京", "中国移动", "", RowStatus::Matched),
        row_of("18900000000", "a/b:c*", "d?", "中国电信", "", RowStatus::Matched),
        row_of("15000000000", "江苏", "南京", "中国移动", "", RowStatus::Matched),
    };
    return all;
}

// The phone numbers of each CSV file of a folder, in file order, by file name.
std::map<QString, QStringList> numbers_by_file(const QString& folder) {
    std::map<QString, QStringList> out;
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        // The first three bytes are the UTF-8 byte order mark, which would otherwise stick to the
        // header. Skipping empty parts drops the piece after the final line break.
        QStringList lines = QString::fromUtf8(read_file(folder + QLatin1Char('/') + name).mid(3))
                                .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // Needs at least one line in the file, so every CSV read here must carry a header.
        lines.removeFirst();  // the header
        QStringList numbers;
        // The text before the first comma is the phone number in a group file, but the file name
        // in "统计.csv", so callers treat that entry separately.
        for (const QString& line : lines)
            numbers << line.section(QLatin1Char(','), 0, 0);
        out[name] = numbers;
    }
    return out;
}

class SplitExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running without a folder. Each test
        // has its own temporary folder, so folder numbering starts afresh in each.
        ASSERT_TRUE(dir_.isValid());
        store_ = dir_.filePath(QStringLiteral("results.sqlite"));
        write_store(store_, rows());
        out_ = dir_.filePath(QStringLiteral("导出"));
    }
    // Every call exports to the same out_ with the same stem, so a second split of one kind within
    // a test meets the folder of the first. The flag is never raised and no progress is reported;
    // a test that stops midway has to call split_export itself.
    SplitExport split(SplitBy by, const Filters& filters = Filters(), SortKey sort = SortKey(),
                      bool descending = false) {
        Connection db = read_connection(store_);
        const CancelFlag never(false);
        return split_export(db, filters, sort, descending, by, out_, QStringLiteral("客户"),
                            OutputFormat::Csv, never, nullptr);
    }
    QTemporaryDir dir_;
    QString store_;
    QString out_;
};

TEST_F(SplitExportTest, EachGroupKindGetsOneFileNamedAsTheListShowsItWithItsRowsInOrder) {
    using Files = std::map<QString, QStringList>;
    const struct {
        SplitBy by;
        const char* folder;
        Files files;
    } cases[] = {
        {SplitBy::Province,
         "客户_按省份",
         {{"北京.csv", {"13800138000", "13800138001"}},
          {"江苏.csv", {"13912345678", "15000000000"}},
          {"无归属地.csv", {"17000000001", "1234"}},
          {"a_b_c_.csv", {"18900000000"}}}},
        {SplitBy::City,
         "客户_按城市",
         {{"北京.csv", {"13800138000", "13800138001"}},
          {"江苏 常州.csv", {"13912345678"}},
          {"江苏 南京.csv", {"15000000000"}},
          {"无归属地.csv", {"17000000001", "1234"}},
          {"a_b_c_ d_.csv", {"18900000000"}}}},
        {SplitBy::Carrier,
         "客户_按运营商",
         {{"中国移动.csv", {"13800138000", "13912345678", "13800138001", "15000000000"}},
          {"中国联通 · 小米移动.csv", {"17000000001"}},
          {"中国电信.csv", {"18900000000"}},
          {"无运营商.csv", {"1234"}}}},
        {SplitBy::Status,
         "客户_按状态",
         {{"匹配成功.csv", {"13800138000", "13912345678", "13800138001", "18900000000", "15000000000"}},
          {"未收录.csv", {"17000000001"}},
          {"无效号码.csv", {"1234"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const SplitExport saved = split(c.by);
        EXPECT_EQ(QFileInfo(saved.folder).fileName(), QString::fromUtf8(c.folder));
        EXPECT_EQ(saved.rows, qint64(rows().size()));
        EXPECT_EQ(saved.files, int(c.files.size()));
        EXPECT_FALSE(saved.partial);
        Files found = numbers_by_file(saved.folder);
        // Indexing rather than at() turns a missing list into an empty one, so the size check
        // below fails instead of an exception ending the test. The entry is then erased because
        // only group files are compared with the expected ones.
        const QStringList listed = found[QStringLiteral("统计.csv")];
        found.erase(QStringLiteral("统计.csv"));
        // Both sides are maps by name, so the order in which files were made is not checked, only
        // the order of the rows inside each.
        Files expected;
        for (const auto& [name, numbers] : c.files)
            expected[QString::fromUtf8(name.toUtf8())] = numbers;
        EXPECT_EQ(found, expected);
        EXPECT_EQ(listed.size(), int(c.files.size())) << "统计.csv lists every file";
    }
}

TEST_F(SplitExportTest, TheFilteredRowsInTheListsOrderAreSplitIntoANewFolderEachTime) {
    // Only the carrier is set, so the filter passes the four 中国移动 rows: two of 北京 and two of 江苏.
    // Sorted by phone descending, 江苏 holds 15000000000 before 13912345678, the reverse of their
    // stored order.
    Filters beijing_or_mobile;
    beijing_or_mobile.carrier = QStringLiteral("中国移动");
    const SplitExport first = split(SplitBy::Province, beijing_or_mobile, Field::Phone, true);
    EXPECT_EQ(first.rows, 4);
    const std::map<QString, QStringList> files = numbers_by_file(first.folder);
    EXPECT_EQ(files.at(QStringLiteral("江苏.csv")), (QStringList{"15000000000", "13912345678"}));
    EXPECT_EQ(files.at(QStringLiteral("北京.csv")), (QStringList{"13800138001", "13800138000"}));
    const SplitExport second = split(SplitBy::Province, beijing_or_mobile);
    EXPECT_EQ(QFileInfo(second.folder).fileName(), QStringLiteral("客户_按省份_1"))
        << "never into an existing folder";
}

TEST(SplitExport, NamesAreSafeOnBothFileSystems) {
    // Each forbidden character or tab becomes one underscore, and a trailing dot or space is
    // dropped. Windows device names count in either case and with an extension, so "nul.txt" gains
    // an underscore, while "CONSOLE" merely starts with one and stays.
    const struct {
        const char* name;
        const char* stem;
    } cases[] = {
        {"广东 广州", "广东 广州"}, {"a<b>c:d\"e/f\\g|h?i*j", "a_b_c_d_e_f_g_h_i_j"},
        {"tab\there", "tab_here"},  {"末尾点.", "末尾点"},
        {"末尾空格 ", "末尾空格"},  {"CON", "CON_"},
        {"nul.txt", "nul.txt_"},    {"CONSOLE", "CONSOLE"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(safe_file_stem(QString::fromUtf8(c.name)), QString::fromUtf8(c.stem)) << c.name;
    EXPECT_LE(safe_file_stem(QString(400, QChar(0x4e2d))).size(), STEM_MAX_CHARS);
}

// Through the export worker, as the window starts it: a stop keeps the files saved so far and saves
// the current one as "_部分".
TEST_F(SplitExportTest, AStopKeepsTheFilesSavedAndTheCurrentOneAsPartial) {
    ExportWorker worker(store_, Filters(), out_, OutputFormat::Csv);
    worker.options.stem = QStringLiteral("客户");
    worker.options.split = SplitBy::Status;
    ExportCompletion completion;
    bool finished = false;
    // Both handlers run on this thread through this object, while qWaitFor processes events.
    // Queued calls to one receiver arrive in the order they were posted, so a completion sent
    // during the run is stored before finished turns true.
    QObject context;
    QObject::connect(&worker, &ExportWorker::completed, &context,
                     [&](const ExportCompletion& c) { completion = c; });
    QObject::connect(&worker, &QThread::finished, &context, [&] { finished = true; });
    worker.cancel = true;  // seen before the first row
    worker.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 60000));
    EXPECT_EQ(completion.outcome, ExportOutcome::Stopped);
    EXPECT_EQ(completion.count, 0);
    // With no row written, no group file appears, not even an empty one; the list of files is
    // still saved, marked as partial.
    EXPECT_EQ(QDir(completion.path).entryList(QDir::Files), QStringList{QStringLiteral("统计_部分.csv")});

    ExportWorker whole(store_, Filters(), out_, OutputFormat::Xlsx);
    whole.options.stem = QStringLiteral("客户");
    whole.options.split = SplitBy::Status;
    // Without this reset the wait below would return at once, with the completion of the stopped
    // run still in place.
    finished = false;
    QObject::connect(&whole, &ExportWorker::completed, &context,
                     [&](const ExportCompletion& c) { completion = c; });
    QObject::connect(&whole, &QThread::finished, &context, [&] { finished = true; });
    whole.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 60000));
    EXPECT_EQ(completion.outcome, ExportOutcome::Completed);
    EXPECT_EQ(completion.count, qint64(rows().size()));
    // The folder is taken from the completion because the stopped run already used the same stem
    // and split. entryList sorts by name, which gives this order.
    EXPECT_EQ(QDir(completion.path).entryList(QDir::Files),
              (QStringList{"匹配成功.xlsx", "无效号码.xlsx", "未收录.xlsx", "统计.xlsx"}));
    // The list of the files is a workbook too: a sheet "统计" of file, group and rows.
    const ProbeBook list = probe_xlsx(QDir(completion.path).filePath(QStringLiteral("统计.xlsx")));
    ASSERT_TRUE(list.ok);
    ASSERT_EQ(list.sheets.size(), 1u);
    EXPECT_EQ(list.sheets[0].name, QStringLiteral("统计"));
    QStringList listed;
    // Sheet rows count from 1 and the first is the header, so four rows of three cells give the
    // twelve texts expected below.
    for (int r = 1; r <= list.sheets[0].last_row(); ++r)
        listed << list.sheets[0].row_texts(r).mid(0, 3);
    EXPECT_EQ(listed, (QStringList{"文件", "分组", "条数", "匹配成功.xlsx", "匹配成功", "5", "无效号码.xlsx",
                                   "无效号码", "1", "未收录.xlsx", "未收录", "1"}));
}

// A stop in the middle, after some group files are finished: those stay as a whole split writes
// them, the current one is saved as "_部分" with its first rows, no later group gets a file, and
// "统计_部分" lists what was saved. The stop comes from the export's own progress report, at a row.
TEST_F(SplitExportTest, AStopMidWayKeepsTheFinishedFilesAndSavesTheCurrentOneAsPartial) {
    // The provinces hold 2, 2, 2 and 1 rows, so whichever order the groups take, the first is
    // finished by the fourth row and rows remain after it. Sizes 1, 2, 2 put the stop inside the
    // third group; sizes 2, 2 put it on the last row of the second.
    constexpr qint64 STOP_AFTER = 4;
    const SplitExport whole = split(SplitBy::Province);
    const std::map<QString, QStringList> complete = numbers_by_file(whole.folder);

    Connection db = read_connection(store_);
    CancelFlag stop(false);
    const SplitExport cut = split_export(db, Filters(), SortKey(), false, SplitBy::Province, out_,
                                         QStringLiteral("客户"), OutputFormat::Csv, stop, [&](qint64 rows) {
                                             // The equality relies on a report arriving at exactly
                                             // four rows; reports at wider steps could pass over
                                             // it and the export would run to its end.
                                             if (rows == STOP_AFTER) stop = true;
                                         });
    EXPECT_TRUE(cut.partial);
    EXPECT_EQ(cut.rows, STOP_AFTER);
    const std::map<QString, QStringList> saved = numbers_by_file(cut.folder);
    qint64 rows = 0;
    int finished = 0;
    QString partial;
    for (const auto& [name, numbers] : saved) {
        // The first column of this list holds file names, which would be added to the row total as
        // if they were numbers.
        if (name.startsWith(QStringLiteral("统计"))) continue;
        rows += numbers.size();
        if (name.contains(QStringLiteral("_部分"))) {
            EXPECT_TRUE(partial.isEmpty()) << "one file is cut short";
            partial = name;
            // Removing the mark gives the name in the whole split, as "江苏_部分.csv" becomes
            // "江苏.csv". The copy is needed because remove() changes the string it is called on.
            const QStringList all = complete.at(QString(name).remove(QStringLiteral("_部分")));
            // Equality is allowed, since the stop may fall on the last row of a group.
            EXPECT_LE(numbers.size(), all.size());
            EXPECT_EQ(numbers, all.mid(0, numbers.size())) << name.toStdString();
        } else {
            ++finished;
            EXPECT_EQ(numbers, complete.at(name)) << name.toStdString();
        }
    }
    EXPECT_EQ(rows, STOP_AFTER);
    EXPECT_FALSE(partial.isEmpty());
    EXPECT_GE(finished, 1);
    // The count takes in the partial file but not the list of files.
    EXPECT_EQ(cut.files, finished + 1);
    EXPECT_LT(saved.size(), complete.size()) << "the groups after the stop have no file";
    // Must be fatal, because at() below throws when the name is missing.
    ASSERT_EQ(saved.count(QStringLiteral("统计_部分.csv")), 1u);
    EXPECT_EQ(saved.at(QStringLiteral("统计_部分.csv")).size(), finished + 1);
}

}  // namespace
