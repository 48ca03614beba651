/*
 * Composes the database dialog's text and turns its button clicks into signals; the database work
 * itself is left to whoever receives them. show_state remembers the database, notice and running
 * flag and derives the label and the buttons' state from them, and set_update_url replays those
 * values with a new address. Operations close the dialog before they are reported, while a new
 * address is reported with the dialog still open. The database pointer is kept without ownership,
 * so it must stay valid for as long as the text may be rebuilt.
 */
#include "app/database_dialog.h"

#include "app/build_addresses.h"
#include "app/dialogs.h"
#include "app/style.h"
#include "base/constants.h"
#include "base/number_format.h"
#include "lookup/phone_database.h"
#include "prefixes/import_report.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The files the dialog accepts, naming the publishing project only when the build names one.
QString supported_format_line() {
    const QString project = QString::fromUtf8(DB_PROJECT);
    const QString database = project.isEmpty() ? QStringLiteral("JPHN v3 格式数据库")
                                               : QStringLiteral("%1 的 JPHN v3 格式数据库").arg(project);
    return QStringLiteral("可导入号段表（CSV、TSV、TXT、XLSX、XLS）、phone.dat 索引格式或%1。").arg(database);
}

// Checks an update address typed by the user: http or https with a host.
bool usable_address(const QString& text) {
    // Strict mode refuses malformed text instead of repairing it. A bare host name is parsed as a
    // path without a scheme and is refused too; a scheme with nothing after it fails on the empty
    // host.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

}  // namespace

QString database_dialog_text(const PhoneDatabase* database, const QString& notice, bool running,
                             const QString& origin, const QString& update_url) {
    QStringList lines;
    if (running)
        lines << QStringLiteral("正在更新数据库；可点击“取消更新”停止，当前数据库保持不变。") << QString();
    // coverage_of needs a real database, so a null pointer takes the other branch and gets a
    // single line.
    if (database) {
        lines << QStringLiteral("当前数据库：") + database->label() +
                     (origin.isEmpty() ? QString() : QStringLiteral("（%1）").arg(origin));
        const Coverage coverage = coverage_of(*database);
        lines << coverage_line(coverage) + QStringLiteral("；运营商：全部有效号段（按号段公开分配）");
        const QString missing = missing_blocks_line(coverage);
        if (!missing.isEmpty()) lines << missing;
        lines << add_data_hint() + QStringLiteral("。");
    } else {
        lines << QStringLiteral("数据库尚未加载");
    }
    if (!notice.isEmpty()) lines << QStringLiteral("注意：") + notice;
    // The date of the built-in data is given whichever database is in use. Empty strings in the
    // list become blank lines once joined.
    lines << QString() << QStringLiteral("内置数据日期：") + QString::fromUtf8(DB_DATE)
          << QStringLiteral("来源：") + build_addresses().source_text() << QString()
          << QStringLiteral("号段匹配在本机完成；更新需要联网，不上传号码。") << supported_format_line();
    // The colon keeps https out: its fifth character is an s, so only plain http matches, in upper
    // or lower case.
    if (update_url.startsWith(QLatin1String("http:"), Qt::CaseInsensitive))
        lines << QStringLiteral("注意：更新地址使用 http，下载内容可能被篡改，建议改用 https。");
    return lines.join(QLatin1Char('\n'));
}

QString update_tooltip(const QString& url) {
    if (url.isEmpty())
        return QStringLiteral(
            "此版本不提供在线更新。如需更新，请从可信来源下载 JPHN v3 格式的 phone.dat 文件，"
            "再点击“导入数据库”导入。");
    QString project = QString::fromUtf8(DB_PROJECT);
    // Without a project name from the build, the user sees the host the address points to.
    if (project.isEmpty()) project = QUrl(url).host();
    return QStringLiteral("从 %1 下载并校验数据库；网络失败时保留当前库。").arg(project);
}

DatabaseDialog::DatabaseDialog(const PhoneDatabase* database, const QString& update_url, QWidget* parent,
                               const QString& origin)
    : QDialog(parent), update_url_(update_url), origin_(origin) {
    setWindowTitle(QStringLiteral("归属地数据库"));
    // Taller than the first cut: the coverage lines and the sentence on adding data.
    resize(600, 340);

    auto* layout = new QVBoxLayout(this);
    info_label = new QLabel(this);
    info_label->setWordWrap(true);
    info_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(info_label);

    update_button = styled_button(QStringLiteral("在线更新"), update_tooltip(update_url));
    import_button = styled_button(
        QStringLiteral("导入数据库"),
        QStringLiteral("选择号段表（CSV、Excel）或 phone.dat；先预览导入结果，确认后在本机保存，"
                       "无需每次导入。"));
    address_button = styled_button(
        QStringLiteral("设置更新地址…"),
        QStringLiteral("设置“在线更新”的下载地址（http 或 https），例如公司服务器上的号段表。"));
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
    connect(update_button, &QPushButton::clicked, this, [this] { choose(DatabaseMode::PreviewUpdate); });
    connect(address_button, &QPushButton::clicked, this, &DatabaseDialog::choose_address);
    connect(import_button, &QPushButton::clicked, this, &DatabaseDialog::choose_import);
    connect(reset_button, &QPushButton::clicked, this, [this] { choose(DatabaseMode::Reset); });
    connect(close_button, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b :
         {update_button, address_button, import_button, reset_button, cancel_button, close_button})
        buttons->addWidget(b);
    layout->addLayout(buttons);
    // Comes last because show_state touches the buttons created above; it also hides the cancel
    // button, which would otherwise show while nothing runs.
    show_state(database, QString(), false);
}

void DatabaseDialog::show_state(const PhoneDatabase* database, const QString& notice, bool running) {
    database_ = database;
    notice_ = notice;
    running_ = running;
    info_label->setText(database_dialog_text(database, notice, running, origin_, update_url_));
    update_button->setEnabled(!update_url_.isEmpty() && !running);
    address_button->setEnabled(!running);
    import_button->setEnabled(!running);
    reset_button->setEnabled(!running);
    cancel_button->setVisible(running);
}

void DatabaseDialog::choose(DatabaseMode mode, const QString& source) {
    // A directly connected slot runs inside the emit, so accepting first lets it find the dialog
    // already hidden. If the dialog was opened with exec, that call returns only after the slot
    // has finished. The cancel button keeps the same order.
    accept();
    emit operation_chosen(mode, source);
}

void DatabaseDialog::choose_import() {
    const QString path = dialogs::open_file(
        this, QStringLiteral("选择号段表或数据库文件"), QString(),
        QStringLiteral(
            "号段表和数据库 (*.csv *.tsv *.txt *.xlsx *.xlsm *.xls *.dat);;"
            "号段表 (*.csv *.tsv *.txt *.xlsx *.xlsm *.xls);;JPHN 数据库和 phone.dat (*.dat);;所有文件 (*)"));
    if (path.isEmpty()) return;
    choose(DatabaseMode::PreviewImport, path);
}

void DatabaseDialog::set_update_url(const QString& url) {
    update_url_ = url;
    update_button->setToolTip(update_tooltip(url));
    // update_url_ must be set by now, since show_state reads it for the warning and the update
    // button; the other values are the ones it stored last.
    show_state(database_, notice_, running_);
}

void DatabaseDialog::choose_address() {
    // The children belong to this dialog, which lasts to the end of the method, so the edit can
    // still be read once the question has closed.
    QDialog ask(this);
    ask.setWindowTitle(QStringLiteral("设置更新地址"));
    auto* layout = new QVBoxLayout(&ask);
    layout->addWidget(new QLabel(
        QStringLiteral("“在线更新”从这个地址下载号段表或数据库文件（http 或 https）；留空则恢复默认地址。"),
        &ask));
    auto* edit = new QLineEdit(update_url_, &ask);
    edit->setObjectName(QStringLiteral("address_edit"));
    layout->addWidget(edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &ask);
    connect(buttons, &QDialogButtonBox::accepted, &ask, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &ask, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialogs::exec(ask) != QDialog::Accepted) return;
    const QString url = edit->text().trimmed();
    // An empty text skips the check because it stands for the default address.
    if (!url.isEmpty() && !usable_address(url)) {
        dialogs::warning(
            this, QStringLiteral("更新地址无效"),
            QStringLiteral("更新地址必须以 http:// 或 https:// 开头并包含服务器名称：%1").arg(url));
        return;
    }
    // update_url_ keeps its old value here; the dialog shows the new address only once
    // set_update_url is called with it.
    emit address_chosen(url);
}
