// The result list's table model: cell texts, status colours, alignment, headers and resets, checked
// by the toolkit's own model tester as well.
#include "app/results_model.h"

#include <gtest/gtest.h>
#include <QAbstractItemModelTester>
#include <QBrush>
#include <QColor>

namespace {

// Fields that are not set here stay empty, which the test uses to check that column 3 shows an
// empty text.
ResultRow row_with(RowStatus status, qint64 row_no) {
    ResultRow row;
    row.phone = QStringLiteral("13800138000");
    row.status = status;
    row.source = QStringLiteral("/data/名单.csv");
    row.row_no = row_no;
    row.col_no = 3;
    return row;
}

TEST(ResultsModel, CellsShowTheirTextColourAndAlignment) {
    ResultsModel model;
    // Watches the model from here on and ends the program if an index, count or reset signal
    // breaks Qt's model rules. It has to be attached before replace() to see the resets.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 12);

    // The second argument is the number of rows on the pages before this one.
    model.replace(
        {row_with(RowStatus::Matched, 7), row_with(RowStatus::Unlisted, 8), row_with(RowStatus::Invalid, 9)},
        1000);
    ASSERT_EQ(model.rowCount(), 3);
    const char* colours[] = {"#15805b", "#b77912", "#ce3b4d"};
    const char* words[] = {"匹配成功", "未收录", "无效号码"};
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(model.index(r, 4).data().toString(), QString::fromUtf8(words[r]));
        const QVariant foreground = model.index(r, 4).data(Qt::ForegroundRole);
        EXPECT_EQ(foreground.value<QBrush>().color(), QColor(QString::fromLatin1(colours[r])));
        // Only the status column has a colour of its own. An invalid value leaves the choice to
        // the view.
        EXPECT_FALSE(model.index(r, 0).data(Qt::ForegroundRole).isValid());
        EXPECT_EQ(model.index(r, 9).data().toString(), QString::number(7 + r));
        EXPECT_EQ(model.index(r, 9).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
        EXPECT_EQ(model.index(r, 10).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
        EXPECT_FALSE(model.index(r, 7).data(Qt::TextAlignmentRole).isValid());
        EXPECT_EQ(model.index(r, 7).data(Qt::ToolTipRole).toString(), QStringLiteral("/data/名单.csv"));
        EXPECT_EQ(model.index(r, 3).data().toString(), QString());
        // Row headers count from 1 through the whole list: with an offset of 1000 the three rows
        // are 1001, 1002 and 1003.
        EXPECT_EQ(model.headerData(r, Qt::Vertical).toString(), QString::number(1001 + r));
    }
    // A word that is no status (a summary's line) takes the text colour.
    EXPECT_EQ(status_colour(std::nullopt), QColor(QStringLiteral("#233247")));
    // Roles the model does not serve must give an invalid value, as an empty but valid one would
    // override the view's defaults.
    EXPECT_FALSE(model.index(0, 0).data(Qt::EditRole).isValid());
    EXPECT_FALSE(model.index(0, 0).data(Qt::BackgroundRole).isValid());
    // A cell has no children in a table. Returning the normal counts for a valid parent would make
    // it look like an endless tree to Qt.
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
    EXPECT_EQ(model.columnCount(model.index(0, 0)), 0);

    // Without an offset given, it goes back to 0 and does not keep the 1000 from before.
    model.replace({});
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.offset(), 0);
}

TEST(ResultsModel, HeadersCarryCaptionsAndHints) {
    ResultsModel model;
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("号码"));
    EXPECT_EQ(model.headerData(11, Qt::Horizontal).toString(), QStringLiteral("原始号码"));
    EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::ToolTipRole).toString(),
              QStringLiteral("号段分配运营商，携号转网后的当前运营商可能不同；点击可排序。"));
    EXPECT_EQ(model.headerData(4, Qt::Horizontal, Qt::ToolTipRole).toString(),
              QStringLiteral("未收录：当前数据库中没有该号段的地区，不猜测地区；运营商来自号段的公开分配，"
                             "携号转网后可能不同。点击标题排序。"));
    // A column without a hint of its own gets a general one that begins with its caption.
    EXPECT_EQ(model.headerData(5, Qt::Horizontal, Qt::ToolTipRole).toString(),
              QStringLiteral("省份；点击标题排序，拖动列边界调整宽度。"));
    EXPECT_FALSE(model.headerData(0, Qt::Vertical, Qt::ToolTipRole).isValid());
    EXPECT_FALSE(model.headerData(0, Qt::Horizontal, Qt::FontRole).isValid());
    // The columns run from 0 to 11, so 12 is the first one out of range.
    EXPECT_FALSE(model.headerData(12, Qt::Horizontal).isValid());
}

}  // namespace
