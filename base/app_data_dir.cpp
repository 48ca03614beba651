/*
 * Resolves the folder through QStandardPaths, so the organisation and application names must be
 * set before the call.
 */
#include "base/app_data_dir.h"

#include <QDir>
#include <QStandardPaths>

QString app_data_dir() {
    const QString path = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(path);
    return path;
}
