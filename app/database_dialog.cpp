#include "app/database_dialog.h"

#include "app/build_addresses.h"
#include "app/dialogs.h"
#include "app/style.h"
#include "base/constants.h"
#include "base/number_format.h"
#include "lookup/phone_database.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The database files the dialog accepts, naming the publishing project only when the build names one.
QString supported_format_line() {
    const QString project = QString::fromUtf8(DB_PROJECT);
    if (project.isEmpty()) return QStringLiteral("仅支持 JPHN v3 格式的号段数据库。未知版本显示获取日期。");
    return QStringLiteral("仅支持 %1 的 JPHN v3 格式。未知版本显示获取日期。").arg(project);
}

}  // namespace

QString database_dialog_text(const PhoneDatabase* database, const QString& notice, bool running) {
    QStringList lines;
    if (running)
        lines << QStringLiteral("正在更新数据库；可点击“取消更新”停止，当前数据库保持不变。") << QString();
    if (database) {
        lines << QStringLiteral("当前数据库：") + database->label()
              << QStringLiteral("有地区的号段：%1；有运营商的号段：全部有效号段（按号段公开分配）")
                     .arg(grouped(database->count()));
    } else {
        lines << QStringLiteral("数据库尚未加载");
    }
    if (!notice.isEmpty()) lines << QStringLiteral("注意：") + notice;
    lines << QString() << QStringLiteral("内置数据日期：") + QString::fromUtf8(DB_DATE)
          << QStringLiteral("来源：") + build_addresses().source_text() << QString()
          << QStringLiteral("号段匹配在本机完成；更新需要联网，不上传号码。") << supported_format_line();
    return lines.join(QLatin1Char('\n'));
}

QString update_tooltip(const QString& url) {
    if (url.isEmpty())
        return QStringLiteral(
            "此版本不提供在线更新。如需更新，请从可信来源下载 JPHN v3 格式的 phone.dat 文件，"
            "再点击“导入数据库”导入。");
    QString project = QString::fromUtf8(DB_PROJECT);
    if (project.isEmpty()) project = QUrl(url).host();
    return QStringLiteral("从 %1 下载并校验数据库；网络失败时保留当前库。").arg(project);
}

DatabaseDialog::DatabaseDialog(const PhoneDatabase* database, const QString& update_url, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("归属地数据库"));
    resize(560, 260);

    auto* layout = new QVBoxLayout(this);
    info_label = new QLabel(this);
    info_label->setWordWrap(true);
    info_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(info_label);

    update_button = styled_button(QStringLiteral("在线更新"), update_tooltip(update_url));
    update_possible_ = !update_url.isEmpty();
    import_button =
        styled_button(QStringLiteral("导入数据库"),
                      QStringLiteral("选择 JPHN v3 格式 phone.dat；校验通过后在本机保存，无需每次导入。"));
    reset_button =
        styled_button(QStringLiteral("恢复内置"),
                      QStringLiteral("移除下载或导入的覆盖库，恢复本程序内置的 %1 数据；不删除查询结果。")
                          .arg(QString::fromUtf8(DB_DATE)));
    close_button =
        styled_button(QStringLiteral("关闭"), QStringLiteral("关闭数据库窗口，保留当前数据库。"), true);
    cancel_button = styled_button(QStringLiteral("取消更新"),
                                  QStringLiteral("停止正在进行的数据库更新或导入，继续使用当前数据库。"));
    connect(cancel_button, &QPushButton::clicked, this, [this] {
        accept();
        emit cancel_chosen();
    });
    connect(update_button, &QPushButton::clicked, this, [this] { choose(DatabaseMode::Update); });
    connect(import_button, &QPushButton::clicked, this, &DatabaseDialog::choose_import);
    connect(reset_button, &QPushButton::clicked, this, [this] { choose(DatabaseMode::Reset); });
    connect(close_button, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {update_button, import_button, reset_button, cancel_button, close_button})
        buttons->addWidget(b);
    layout->addLayout(buttons);
    show_state(database, QString(), false);
}

void DatabaseDialog::show_state(const PhoneDatabase* database, const QString& notice, bool running) {
    info_label->setText(database_dialog_text(database, notice, running));
    update_button->setEnabled(update_possible_ && !running);
    import_button->setEnabled(!running);
    reset_button->setEnabled(!running);
    cancel_button->setVisible(running);
}

void DatabaseDialog::choose(DatabaseMode mode, const QString& source) {
    accept();
    emit operation_chosen(mode, source);
}

void DatabaseDialog::choose_import() {
    const QString path = dialogs::open_file(this, QStringLiteral("选择兼容的 phone.dat"), QString(),
                                            QStringLiteral("号段数据库 (*.dat)"));
    if (path.isEmpty()) return;
    choose(DatabaseMode::Import, path);
}
