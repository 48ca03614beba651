#include "app/usage_dialog.h"

#include "app/address_code.h"
#include "base/constants.h"
#include "code_reader.h"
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
#include <QUrl>

namespace {

// Indexed like the dialog's columns: a caption moved here must move in SITE_PAGES and in the
// dialog too.
const QString CAPTIONS[2] = {QStringLiteral("觉得软件不错，打赏一下吧。"),
                             QStringLiteral("BUG反馈，程序定制。")};

// The tools site of a build that names one, and its feedback page.
const QString SITE_PAGES[2] = {QStringLiteral("https://tools.example.org/"),
                               QStringLiteral("https://tools.example.org/sys/user.php?tab=tickets")};

// Only the site's address is set; the dialog forms the feedback address from it, which is why
// SITE_PAGES[1] is never passed in.
BuildAddresses with_tools_site() {
    BuildAddresses addresses;
    addresses.tools_url = SITE_PAGES[0];
    return addresses;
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
    for (const char* point : {"例 1：", "例 2：", "例 3：", "例 4：", "结果形式（", "输出：", "编码：",
                              "号码列：", "去重：", "识别：", "保留无效："})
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
    EXPECT_TRUE(database_section.contains(QStringLiteral("libphonenumber 9.0.35（") +
                                          QString::fromUtf8(DB_DATE) + QStringLiteral(" 发布）")));
    EXPECT_FALSE(database_section.contains(QString::fromUtf8(DB_ORIGIN)));
    const QStringList names = {QStringLiteral("Google"), QStringLiteral("libphonenumber"),
                               QStringLiteral("Apache"), QStringLiteral("JPHN"),
                               QStringLiteral("phone"),  QStringLiteral("dat"),
                               QStringLiteral("Excel"),  QStringLiteral("CSV"),
                               QStringLiteral("TSV"),    QStringLiteral("TXT"),
                               QStringLiteral("XLSX"),   QStringLiteral("XLS"),
                               QStringLiteral("MB")};
    for (auto words = QRegularExpression(QStringLiteral("[A-Za-z]{2,}")).globalMatch(database_section);
         words.hasNext();)
        EXPECT_TRUE(names.contains(words.next().captured())) << database_section.toStdString();
    EXPECT_FALSE(HELP_TEXT.contains(QStringLiteral("pravell")));

    // The guide is followed by the program's version, the source line and where the licence is.
    const QString tail = QStringLiteral("\n\n版本：Trellion ") + QLatin1String(APP_VERSION) +
                         QStringLiteral("\n\n数据库来源：") +
                         QStringLiteral(
                             "Google 开源库 libphonenumber 9.0.35 的中国号码归属地数据（Apache-2.0 "
                             "许可），由本程序拆分整理并补充号段运营商") +
                         QStringLiteral("\n\n数据库授权：Apache License 2.0，英文全文见“许可证”。");
    ASSERT_TRUE(HELP_TEXT.endsWith(tail));
    EXPECT_GT(HELP_TEXT.indexOf(tail), HELP_TEXT.indexOf(QStringLiteral("九、快捷键")));
    // The licence's English text is on its own tab, whole, and not in the guide.
    EXPECT_FALSE(HELP_TEXT.contains(QStringLiteral("END OF TERMS AND CONDITIONS")));
    UsageDialog dialog;
    ASSERT_EQ(dialog.tabs->count(), 2);
    EXPECT_EQ(dialog.tabs->tabText(0), QStringLiteral("使用说明"));
    EXPECT_EQ(dialog.tabs->tabText(1), QStringLiteral("许可证"));
    EXPECT_EQ(dialog.tabs->widget(1), dialog.licence_edit);
    const QString licence = dialog.licence_edit->toPlainText();
    EXPECT_EQ(licence, QString::fromUtf8(DATABASE_LICENSE));
    EXPECT_TRUE(licence.contains(QStringLiteral("Apache License")));
    EXPECT_TRUE(licence.contains(QStringLiteral("END OF TERMS AND CONDITIONS")));
}

// What the window's third pass added is in the guide: the summary view, the export's summary, the
// outcome line, the orders of the lists and every shortcut.
TEST(UsageDialogTest, TheGuideNamesTheSummaryTheExportAndTheShortcuts) {
    for (const char* words :
         {"“列表 | 统计”", "“_统计.csv”", "“统计”工作表", "筛选结果_日期.xlsx", "“查看日志”", "行政区划顺序",
          "按拼音", "第三次恢复原始顺序", "F5 开始", "Shift+F5 停止", "Ctrl+Shift+V 粘贴号码",
          "Ctrl+E 导出筛选", "Ctrl+L", "F1 使用说明",
          // The result layouts and the split export.
          "“号码清单”", "“原表加列”", "只保留单元格的值", "“去重”和“保留无效”不起作用", "“拆分”",
          "“_按省份”"})
        EXPECT_TRUE(HELP_TEXT.contains(QString::fromUtf8(words))) << words;
}

TEST(UsageDialogTest, ABuildWithoutAToolsSiteShowsNoCode) {
    // This program carries the default build's addresses: none.
    ASSERT_FALSE(shows_codes(build_addresses()));
    UsageDialog dialog;
    dialog.show();
    // Lets the layout settle, so that the visibility and the heights below are those of the shown
    // dialog.
    QApplication::processEvents();
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(dialog.images[i]->isVisible());
        EXPECT_FALSE(dialog.captions[i]->isVisible());
    }
    EXPECT_FALSE(dialog.text_edit->toolTip().contains(QStringLiteral("二维码")));
    EXPECT_TRUE(dialog.close_button->isVisible());
    // With both columns hidden the guide takes over their room.
    EXPECT_GT(dialog.text_edit->height(), dialog.height() / 2);
}

TEST(UsageDialogTest, BuildsTheGuideTheTwoCodesAndTheCloseButton) {
    UsageDialog dialog(nullptr, QString(), with_tools_site());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("使用说明"));
    EXPECT_EQ(dialog.size(), QSize(700, 620));
    EXPECT_EQ(dialog.minimumSize(), QSize(500, 400));
    EXPECT_TRUE(dialog.text_edit->isReadOnly());
    EXPECT_EQ(dialog.text_edit->toPlainText(), HELP_TEXT);
    EXPECT_EQ(dialog.text_edit->toolTip(),
              QStringLiteral("滚动阅读完整操作教程；可选中文字复制。二维码始终显示在下方。"));
    EXPECT_EQ(dialog.close_button->text(), QStringLiteral("关闭说明"));
    EXPECT_EQ(dialog.close_button->toolTip(), QStringLiteral("关闭教程并返回主窗口；不会改变当前任务。"));
    // The tools site, then its feedback page, each as a code a reader reads back, its caption below.
    dialog.show();
    for (int i = 0; i < 2; ++i) {
        // The by-value overload returns a null pixmap when the label has none, which the next line
        // turns into a clean stop.
        const QPixmap code = dialog.images[i]->pixmap(Qt::ReturnByValue);
        ASSERT_FALSE(code.isNull());
        EXPECT_LE(code.width(), 116);
        expect_code(code.toImage(), SITE_PAGES[i]);
        EXPECT_TRUE(dialog.images[i]->isVisible());
        EXPECT_EQ(dialog.images[i]->toolTip(), CAPTIONS[i]);
        EXPECT_EQ(dialog.captions[i]->text(), CAPTIONS[i]);
        // y() counts from the parent widget, so this comparison holds only while image and caption
        // share a parent.
        EXPECT_GT(dialog.captions[i]->y(), dialog.images[i]->y());
        EXPECT_TRUE(dialog.captions[i]->isVisible());
    }
    // Two equal columns, the close button centred below them.
    EXPECT_EQ(dialog.images[0]->width(), dialog.images[1]->width());
    EXPECT_LT(dialog.images[0]->x(), dialog.images[1]->x());
    EXPECT_GT(dialog.close_button->y(), dialog.captions[0]->y());
    // One pixel of slack, since centres are whole numbers: in a dialog 700 wide, x runs from 0 to
    // 699 and the centre is 349.
    EXPECT_NEAR(dialog.close_button->geometry().center().x(), dialog.rect().center().x(), 1);
    EXPECT_LT(dialog.close_button->width(), dialog.width() / 2);

    dialog.close_button->click();
    EXPECT_FALSE(dialog.isVisible());
    // The dialog was shown without exec(), so its outcome is read from result() after the click.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(AddressCode, IsReadableSquareAndSharpWithinItsBox) {
    // A plain address, one with Chinese letters in host and path, and one of 126 characters, which
    // still fits the box.
    const QString addresses[] = {
        QStringLiteral("https://t.example/"),
        QStringLiteral("https://工具.example.cn/反馈?tab=tickets"),
        QStringLiteral("https://tools.example.org/") + QString(100, QLatin1Char('a')),
    };
    for (const QString& address : addresses) {
        const QImage code = address_code(address, 116);
        ASSERT_FALSE(code.isNull()) << address.toStdString();
        EXPECT_EQ(code.width(), code.height());
        EXPECT_LE(code.width(), 116);
        // A code of 37 modules, margin included, gets 3 pixels for each, 111 in total, as 4 would
        // need 148. Taking the largest whole factor that fits always fills more than half the box.
        EXPECT_GT(code.width() * 2, 116);  // as large as whole pixels per module allow
        // The code holds the encoded form: a host in Chinese letters becomes its ASCII form and
        // the path is percent-encoded, so the reader gets plain ASCII back.
        expect_code(code, QString::fromLatin1(QUrl(address).toEncoded()));
        // Every pixel pure black or white: no blur between modules for a camera to guess through, and
        // a white quiet zone around the code.
        for (int y = 0; y < code.height(); ++y)
            for (int x = 0; x < code.width(); ++x) {
                const QRgb pixel = code.pixel(x, y);
                // An assertion, so a blurred image reports its first bad pixel and not thousands
                // of them.
                ASSERT_TRUE(pixel == qRgb(0, 0, 0) || pixel == qRgb(255, 255, 255)) << x << "," << y;
            }
        // One index serves the top row and the left column because the image was found square
        // above.
        for (int i = 0; i < code.width(); ++i) {
            EXPECT_EQ(code.pixel(i, 0), qRgb(255, 255, 255));
            EXPECT_EQ(code.pixel(0, i), qRgb(255, 255, 255));
        }
    }
    EXPECT_TRUE(address_code(QString(), 116).isNull());
    // An address whose code would need modules of a single pixel is not drawn.
    EXPECT_TRUE(
        address_code(QStringLiteral("https://tools.example.org/") + QString(200, QLatin1Char('a')), 116)
            .isNull());
}

TEST(UsageDialogTest, AnAddressTooLongForACodeIsShownAsText) {
    BuildAddresses addresses = with_tools_site();
    // 226 characters, the same length that address_code() refuses for a box of 116.
    addresses.tools_url = QStringLiteral("https://tools.example.org/") + QString(200, QLatin1Char('a'));
    UsageDialog dialog(nullptr, QString(), addresses);
    EXPECT_TRUE(dialog.images[0]->pixmap(Qt::ReturnByValue).isNull());
    // The label meant for the code carries the address itself, so the user can still read it.
    EXPECT_EQ(dialog.images[0]->text(), addresses.tools_url);
    // The feedback page lives at the site's root, short enough for its code.
    expect_code(dialog.images[1]->pixmap(Qt::ReturnByValue).toImage(), SITE_PAGES[1]);
}

// A package's own code image beside the program takes the place of the drawn code; a column with
// neither an image nor a build address stays empty.
TEST(UsageDialogTest, ShippedImagesTakeThePlaceOfTheDrawnCodes) {
    // Without a site the feedback column has the file and the site's column stays empty; with a
    // site the file replaces the first code and the second is still drawn.
    const struct {
        const char* name;
        bool with_site;
        int shipped;  // the column whose image file is shipped
    } cases[] = {{"without a tools site", false, 1}, {"with a tools site", true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir resources;
        // Larger than the 116 pixel box, so the size check below proves the scaling.
        QImage shipped(300, 300, QImage::Format_RGB32);
        // A strong red cannot be mistaken for a drawn code, whose pixels are black or white.
        shipped.fill(QColor(200, 30, 30));
        ASSERT_TRUE(
            shipped.save(resources.filePath(QString::fromLatin1(CODE_IMAGE_FILES[c.shipped])), "JPG"));
        const BuildAddresses addresses = c.with_site ? with_tools_site() : BuildAddresses();
        // One file is enough for codes to show, even where the build names no site.
        EXPECT_TRUE(shows_codes(addresses, resources.path()));

        UsageDialog dialog(nullptr, resources.path(), addresses);
        dialog.show();
        EXPECT_TRUE(dialog.text_edit->toolTip().contains(QStringLiteral("二维码")));
        const QImage image = dialog.images[c.shipped]->pixmap(Qt::ReturnByValue).toImage();
        ASSERT_EQ(image.size(), QSize(116, 116));
        const QColor centre = image.pixelColor(58, 58);
        // The limits leave room around 200 and 30 for what JPEG compression and scaling do to the
        // colour.
        EXPECT_GT(centre.red(), 170);
        EXPECT_LT(centre.green(), 70);
        EXPECT_TRUE(dialog.images[c.shipped]->isVisible());
        EXPECT_TRUE(dialog.captions[c.shipped]->isVisible());

        // Turns column 0 into 1 and 1 into 0.
        const int other = 1 - c.shipped;
        EXPECT_EQ(dialog.images[other]->isVisible(), c.with_site);
        EXPECT_EQ(dialog.captions[other]->isVisible(), c.with_site);
        if (c.with_site) {
            expect_code(dialog.images[other]->pixmap(Qt::ReturnByValue).toImage(), SITE_PAGES[other]);
        }
    }
}

TEST(UsageDialogTest, AtItsMinimumSizeOnlyTheTextShrinks) {
    UsageDialog dialog(nullptr, QString(), with_tools_site());
    dialog.show();
    // The height is measured only once the window is on screen and laid out; an earlier value
    // would make the comparison at the end meaningless.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const int text_height = dialog.text_edit->height();
    // Asks for less than the minimum, which Qt raises to 500 by 400.
    dialog.resize(100, 100);
    QTest::qWait(20);
    EXPECT_EQ(dialog.size(), QSize(500, 400));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(dialog.images[i]->height(), 118);
        EXPECT_GE(dialog.captions[i]->height(), dialog.captions[i]->sizeHint().height());
    }
    EXPECT_EQ(dialog.close_button->height(), dialog.close_button->sizeHint().height());
    EXPECT_LE(dialog.close_button->geometry().bottom(), dialog.height());
    // The dialog loses 620 - 400 = 220 pixels of height, and more than 200 of them must come from
    // the text.
    EXPECT_LT(dialog.text_edit->height(), text_height - 200);
}

using HelpMenuTest = WindowTest;

TEST_F(HelpMenuTest, TheMenuActionOpensTheHelpDialogOverTheWindow) {
    auto window = open_window();
    QAction* help = nullptr;
    // The action is found by its label, so renaming the menu entry fails the assertion below.
    for (QAction* action : window->menuBar()->actions())
        if (action->text() == QStringLiteral("使用说明")) help = action;
    ASSERT_TRUE(help);
    QWidget* parent = nullptr;
    // The callback answers in place of a user. The parent is noted here, while the dialog exists,
    // and compared after trigger() returns.
    answers_.on_dialog = [&](QDialog& dialog) {
        parent = dialog.parentWidget();
        EXPECT_TRUE(qobject_cast<UsageDialog*>(&dialog));
        return int(QDialog::Accepted);
    };
    help->trigger();
    EXPECT_EQ(answers_.dialog_titles, QStringList{QStringLiteral("使用说明")});
    EXPECT_EQ(parent, window.get());
    // The window's database operation must end before the window is destroyed at the end of the
    // test.
    ASSERT_TRUE(wait_for_database(*window));
}

}  // namespace
