// The window of a build that sets every web address (this program is compiled with a set of its own;
// the other window tests run on the default build, which sets none).
#include "app/build_addresses.h"
#include "app/database_dialog.h"
#include "app/usage_dialog.h"
#include "code_reader.h"
#include "window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTextEdit>
#include <QUrl>

namespace {

// Receives the addresses the desktop services are asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

QAction* menu_action(MainWindow& window, const QString& text) {
    for (QAction* action : window.menuBar()->actions())
        if (action->text() == text) return action;
    return nullptr;
}

using AddressesSetTest = WindowTest;

TEST_F(AddressesSetTest, TitleSourceAndUpdateNameTheBuildsAddresses) {
    ASSERT_EQ(build_addresses().db_url, QStringLiteral("https://data.example.org/phone-v3.dat"));
    auto window = open_window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Trellion - By Example tools.example.org"));
    EXPECT_EQ(window->db().url(), QStringLiteral("https://data.example.org/phone-v3.dat"));
    ASSERT_TRUE(wait_for_database(*window));
    EXPECT_TRUE(part<QLabel>(*window, "db_label")
                    ->toolTip()
                    .endsWith(QStringLiteral("来源：https://data.example.org/")))
        << part<QLabel>(*window, "db_label")->toolTip().toStdString();

    DatabaseDialog dialog(window->db().database().get(), window->db().url(), window.get());
    EXPECT_TRUE(dialog.info_label->text().contains(QStringLiteral("\n来源：https://data.example.org/\n")));
    EXPECT_TRUE(dialog.update_button->isEnabled());
    EXPECT_EQ(dialog.update_button->toolTip(),
              QStringLiteral("从 data.example.org 下载并校验数据库；网络失败时保留当前库。"));
    EXPECT_TRUE(HELP_TEXT.contains(QStringLiteral("\n\n数据库来源：https://data.example.org/\n\n")));
    EXPECT_TRUE(HELP_TEXT.contains(QStringLiteral("“更多工具”打开发布者的工具网站")));

    // The help dialog shows the codes of this build's tools site and of its feedback page.
    UsageDialog help(window.get());
    help.show();
    QApplication::processEvents();
    const QString pages[2] = {QStringLiteral("https://tools.example.org/"),
                              QStringLiteral("https://tools.example.org/sys/user.php?tab=tickets")};
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(help.images[i]->isVisible());
        EXPECT_TRUE(help.captions[i]->isVisible());
        expect_code(help.images[i]->pixmap(Qt::ReturnByValue).toImage(), pages[i]);
    }
    EXPECT_TRUE(help.text_edit->toolTip().contains(QStringLiteral("二维码")));
    EXPECT_TRUE(
        menu_action(*window, QStringLiteral("使用说明"))->toolTip().contains(QStringLiteral("二维码")));
}

TEST_F(AddressesSetTest, WebLinksOpenInTheBrowserOrAreShownForCopying) {
    auto window = open_window();
    QAction* more = menu_action(*window, QStringLiteral("更多工具"));
    QAction* feedback = menu_action(*window, QStringLiteral("BUG反馈"));
    ASSERT_TRUE(more && feedback);
    EXPECT_TRUE(more->isVisible());
    EXPECT_TRUE(feedback->isVisible());
    const QUrl tools(QStringLiteral("https://tools.example.org/"));

    // With a browser: both go to the tools site, the feedback action to its ticket page.
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(tools.scheme(), &catcher, "open");
    more->trigger();
    feedback->trigger();
    QDesktopServices::unsetUrlHandler(tools.scheme());
    EXPECT_EQ(
        catcher.opened,
        (QList<QUrl>{tools, QUrl(QStringLiteral("https://tools.example.org/sys/user.php?tab=tickets"))}));
    EXPECT_TRUE(answers_.messages.isEmpty());

    // Without one (the offscreen platform opens nothing): a box shows the address to copy.
    more->trigger();
    ASSERT_EQ(answers_.messages.size(), 1);
    EXPECT_EQ(answers_.messages[0].title, QStringLiteral("无法打开"));
    EXPECT_EQ(answers_.messages[0].text, QStringLiteral("请使用浏览器打开：\n") + tools.toString());
    EXPECT_EQ(answers_.messages[0].icon, QMessageBox::Warning);
    ASSERT_TRUE(wait_for_database(*window));
}

}  // namespace

#include "addresses_set_test.moc"
