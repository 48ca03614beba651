/*
 * Fills the release number, data date and digit-grouped record count into the fixed Chinese text.
 */
#include "base/version.h"

#include "base/constants.h"
#include "base/number_format.h"

QString version_text(const QString& program) {
    return program + QLatin1Char(' ') + QLatin1String(APP_VERSION) +
           QStringLiteral("\n内置号段数据库：数据日期 %1，%2 条号段记录\n")
               .arg(QString::fromUtf8(DB_DATE), grouped(DB_ENTRY_COUNT));
}
