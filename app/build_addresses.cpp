/*
 * Holds the build's address settings as one constant object and derives the texts shown from them,
 * with a fallback for each setting left empty.
 */
#include "app/build_addresses.h"

#include "base/constants.h"

#include <QStringList>
#include <QUrl>

QString BuildAddresses::window_title() const {
    QString title = QString::fromUtf8(APP_NAME);
    // With one of the two empty, the join leaves a space at one end, which the trim removes.
    const QString publisher = QStringList{publisher_name, publisher_url}.join(QLatin1Char(' ')).trimmed();
    if (!publisher.isEmpty()) title += QStringLiteral(" - By ") + publisher;
    return title;
}

QString BuildAddresses::feedback_url() const {
    if (tools_url.isEmpty()) return QString();
    // The leading "/" replaces the whole path of `tools_url`; scheme and host stay.
    return QUrl(tools_url).resolved(QUrl(QStringLiteral("/sys/user.php?tab=tickets"))).toString();
}

QString BuildAddresses::source_text() const {
    if (!db_source.isEmpty()) return db_source;
    return QStringLiteral(
               "Google 开源库 %1 的中国号码归属地数据（Apache-2.0 许可），"
               "由本程序拆分整理并补充号段运营商")
        .arg(QString::fromUtf8(DB_RELEASE))
        .simplified();
}

const BuildAddresses& build_addresses() {
    // The values follow the fields' declaration order; all are strings, so a swapped pair would
    // still compile.
    static const BuildAddresses addresses{
        QString::fromUtf8(TRELLION_DB_URL), QString::fromUtf8(TRELLION_DB_SOURCE),
        QString::fromUtf8(TRELLION_TOOLS_URL), QString::fromUtf8(TRELLION_PUBLISHER_NAME),
        QString::fromUtf8(TRELLION_PUBLISHER_URL)};
    return addresses;
}
