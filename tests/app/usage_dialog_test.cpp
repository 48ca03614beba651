#include "app/usage_dialog.h"

#include "base/constants.h"
#include "support/test_support.h"
#include "window_fixture.h"

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

namespace {

const QString CAPTIONS[2] = {QStringLiteral("觉得软件不错，打赏一下吧。"),
                             QStringLiteral("BUG反馈，程序定制。")};

void write_image(const QString& path, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < size.height(); y += 2)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(0, 0, 0));
    ASSERT_TRUE(image.save(path, "JPG", 95)) << path.toStdString();
}

TEST(HelpText, HoldsEverySectionTheBuiltInDataAndTheLicence) {
    const QStringList headings = {QStringLiteral("适用场景"),
                                  QStringLiteral("一、选择输入"),
                                  QStringLiteral("二、设置保存位置"),
                                  QStringLiteral("三、查询参数"),
                                  QStringLiteral("四、开始、停止与进度"),
                                  QStringLiteral("五、查看、筛选与导出"),
                                  QStringLiteral("六、数据库"),
                                  QStringLiteral("七、实际示例"),
                                  QStringLiteral("八、菜单与界面")};
    const QStringList lines = HELP_TEXT.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.value(0), headings[0]);
    int previous = -1;
    for (const QString& heading : headings) {
        // A heading stands on a line of its own, after a blank line, in order.
        const int at = lines.indexOf(heading);
        ASSERT_GT(at, previous) << heading.toStdString();
        if (at > 0) {
            EXPECT_EQ(lines[at - 1], QString()) << heading.toStdString();
        }
        previous = at;
    }
    for (const char* point : {"例 1：", "例 2：", "例 3：", "例 4：", "输出：", "编码：", "号码列：",
                              "去重：", "识别：", "保留无效："})
        EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^") + QString::fromUtf8(point))).size(), 1)
            << point;
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^[1-4]\\. "))).size(), 8);

    // The figures of the built-in data, from the build-time constants.
    const QString database_section =
        HELP_TEXT.section(QStringLiteral("六、数据库"), 1).section(QStringLiteral("七、实际示例"), 0, 0);
    EXPECT_TRUE(database_section.contains(QString::fromUtf8(DB_DATE)));
    EXPECT_TRUE(database_section.contains(QLocale(QLocale::English).toString(DB_ENTRY_COUNT) +
                                          QStringLiteral(" 条号段记录")));
    // The data's origin in Chinese words: the English origin note of the build is not pasted in,
    // and no Latin word appears but names and formats.
    EXPECT_TRUE(database_section.contains(QStringLiteral("libphonenumber")));
    EXPECT_FALSE(database_section.contains(QString::fromUtf8(DB_ORIGIN)));
    const QStringList names = {QStringLiteral("Google"), QStringLiteral("libphonenumber"),
                               QStringLiteral("Apache"), QStringLiteral("JPHN"),
                               QStringLiteral("phone"),  QStringLiteral("dat"),
                               QStringLiteral("Excel"),  QStringLiteral("CSV"),
                               QStringLiteral("MB")};
    for (auto words = QRegularExpression(QStringLiteral("[A-Za-z]{2,}")).globalMatch(database_section);
         words.hasNext();)
        EXPECT_TRUE(names.contains(words.next().captured())) << database_section.toStdString();
    EXPECT_FALSE(HELP_TEXT.contains(QStringLiteral("pravell")));

    // The guide is followed by the program's version, the source line and the licence.
    const QString tail = QStringLiteral("\n\n版本：Trellion ") + QLatin1String(APP_VERSION) +
                         QStringLiteral("\n\n数据库来源：") +
                         QStringLiteral(
                             "Google 开源库 libphonenumber 8.12.57 的中国号码归属地数据（Apache-2.0 "
                             "许可），由本程序拆分整理并补充号段运营商") +
                         QStringLiteral("\n\n数据库授权：\n");
    const int tail_at = HELP_TEXT.indexOf(tail);
    ASSERT_GT(tail_at, HELP_TEXT.indexOf(QStringLiteral("八、菜单与界面")));
    const QString licence = HELP_TEXT.mid(tail_at + tail.size());
    EXPECT_EQ(licence, QString::fromUtf8(DATABASE_LICENSE));
    EXPECT_TRUE(licence.contains(QStringLiteral("Apache License")));
    EXPECT_TRUE(licence.contains(QStringLiteral("END OF TERMS AND CONDITIONS")));
}

TEST(UsageDialogTest, ShowsNoCodeImageOfThePlaceholderAddress) {
    // The shipped images encode a placeholder address: the dialog as the program opens it shows none
    // of them, only the guide and the close button.
    UsageDialog dialog(nullptr, QStringLiteral(TRELLION_SOURCE_DIR "/resources"));
    dialog.show();
    QApplication::processEvents();
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(dialog.images[i]->isVisible());
        EXPECT_FALSE(dialog.captions[i]->isVisible());
    }
    EXPECT_FALSE(dialog.text_edit->toolTip().contains(QStringLiteral("二维码")));
    EXPECT_TRUE(dialog.close_button->isVisible());
    EXPECT_GT(dialog.text_edit->height(), dialog.height() / 2);
}

TEST(UsageDialogTest, BuildsTheGuideTheImageRowAndTheCloseButton) {
    QTemporaryDir empty;
    UsageDialog dialog(nullptr, empty.path(), true);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("使用说明"));
    EXPECT_EQ(dialog.size(), QSize(700, 620));
    EXPECT_EQ(dialog.minimumSize(), QSize(500, 400));
    EXPECT_TRUE(dialog.text_edit->isReadOnly());
    EXPECT_EQ(dialog.text_edit->toPlainText(), HELP_TEXT);
    EXPECT_EQ(dialog.text_edit->toolTip(),
              QStringLiteral("滚动阅读完整操作教程；可选中文字复制。二维码始终显示在下方。"));
    EXPECT_EQ(dialog.close_button->text(), QStringLiteral("关闭说明"));
    EXPECT_EQ(dialog.close_button->toolTip(), QStringLiteral("关闭教程并返回主窗口；不会改变当前任务。"));
    // Without either image: the placeholders, and the captions still below them.
    const QString files[2] = {QStringLiteral("dashang.jpg"), QStringLiteral("haoyou.jpg")};
    dialog.show();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(dialog.images[i]->text(), QStringLiteral("未找到 ") + files[i]);
        EXPECT_TRUE(dialog.images[i]->pixmap(Qt::ReturnByValue).isNull());
        EXPECT_EQ(dialog.images[i]->toolTip(), CAPTIONS[i]);
        EXPECT_EQ(dialog.captions[i]->text(), CAPTIONS[i]);
        EXPECT_GT(dialog.captions[i]->y(), dialog.images[i]->y());
        EXPECT_TRUE(dialog.captions[i]->isVisible());
    }
    // Two equal columns, the close button centred below them.
    EXPECT_EQ(dialog.images[0]->width(), dialog.images[1]->width());
    EXPECT_LT(dialog.images[0]->x(), dialog.images[1]->x());
    EXPECT_GT(dialog.close_button->y(), dialog.captions[0]->y());
    EXPECT_NEAR(dialog.close_button->geometry().center().x(), dialog.rect().center().x(), 1);
    EXPECT_LT(dialog.close_button->width(), dialog.width() / 2);

    dialog.close_button->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(UsageDialogTest, ImagesAreScaledIntoTheirBoxKeepingTheirShape) {
    const struct {
        QSize dashang, haoyou;
        QSize shown_dashang, shown_haoyou;
    } cases[] = {
        {{400, 200}, {50, 50}, {116, 58}, {116, 116}},
        {{116, 116}, {100, 200}, {116, 116}, {58, 116}},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        write_image(dir.filePath(QStringLiteral("dashang.jpg")), c.dashang);
        write_image(dir.filePath(QStringLiteral("haoyou.jpg")), c.haoyou);
        UsageDialog dialog(nullptr, dir.path(), true);
        EXPECT_EQ(dialog.images[0]->pixmap(Qt::ReturnByValue).size(), c.shown_dashang);
        EXPECT_EQ(dialog.images[1]->pixmap(Qt::ReturnByValue).size(), c.shown_haoyou);
        EXPECT_EQ(dialog.images[0]->text(), QString());
        // Smooth filtering blends the one-pixel stripes into grey; picking pixels would keep them.
        const QImage shown = dialog.images[0]->pixmap(Qt::ReturnByValue).toImage();
        const int grey = qGray(shown.pixel(shown.width() / 2, shown.height() / 2));
        if (c.dashang.width() > 116) {
            EXPECT_GT(grey, 60);
            EXPECT_LT(grey, 200);
        }
    }
}

TEST(UsageDialogTest, AnUnreadableImageShowsItsPlaceholder) {
    QTemporaryDir dir;
    write_file(dir.filePath(QStringLiteral("dashang.jpg")), QByteArray("not an image at all"));
    write_image(dir.filePath(QStringLiteral("haoyou.jpg")), QSize(20, 20));
    UsageDialog dialog(nullptr, dir.path(), true);
    EXPECT_EQ(dialog.images[0]->text(), QStringLiteral("未找到 dashang.jpg"));
    EXPECT_EQ(dialog.images[1]->pixmap(Qt::ReturnByValue).size(), QSize(116, 116));
}

TEST(UsageDialogTest, AtItsMinimumSizeOnlyTheTextShrinks) {
    QTemporaryDir dir;
    write_image(dir.filePath(QStringLiteral("dashang.jpg")), QSize(300, 300));
    UsageDialog dialog(nullptr, dir.path(), true);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const int text_height = dialog.text_edit->height();
    dialog.resize(100, 100);
    QTest::qWait(20);
    EXPECT_EQ(dialog.size(), QSize(500, 400));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(dialog.images[i]->height(), 118);
        EXPECT_GE(dialog.captions[i]->height(), dialog.captions[i]->sizeHint().height());
    }
    EXPECT_EQ(dialog.close_button->height(), dialog.close_button->sizeHint().height());
    EXPECT_LE(dialog.close_button->geometry().bottom(), dialog.height());
    EXPECT_LT(dialog.text_edit->height(), text_height - 200);
}

using HelpMenuTest = WindowTest;

TEST_F(HelpMenuTest, TheMenuActionOpensTheHelpDialogOverTheWindow) {
    auto window = open_window();
    QAction* help = nullptr;
    for (QAction* action : window->menuBar()->actions())
        if (action->text() == QStringLiteral("使用说明")) help = action;
    ASSERT_TRUE(help);
    QWidget* parent = nullptr;
    answers_.on_dialog = [&](QDialog& dialog) {
        parent = dialog.parentWidget();
        EXPECT_TRUE(qobject_cast<UsageDialog*>(&dialog));
        return int(QDialog::Accepted);
    };
    help->trigger();
    EXPECT_EQ(answers_.dialog_titles, QStringList{QStringLiteral("使用说明")});
    EXPECT_EQ(parent, window.get());
    ASSERT_TRUE(wait_for_database(*window));
}

}  // namespace
