/*
 * Builds one description of an error and uses it twice, as the content of the log file and as the
 * details of a modal box.
 */
#include "app/exception_handler.h"

#include "app/dialogs.h"
#include "base/app_data_dir.h"

#include <QDir>
#include <QFile>

QString describe_error(const QString& kind, const QString& message, const QString& trace) {
    QString text = kind + QStringLiteral(": ") + message + QLatin1Char('\n');
    // Kind "E", message "m" and trace "t" give "E: m", an empty line and "t"; without a trace the
    // first line stands alone.
    if (!trace.isEmpty()) text += QLatin1Char('\n') + trace + QLatin1Char('\n');
    return text;
}

void exception_handler(const QString& kind, const QString& message, const QString& trace) {
    const QString description = describe_error(kind, message, trace);

    // Text mode writes the platform's line breaks.
    QFile log(QDir(app_data_dir()).filePath(QStringLiteral("error.log")));
    if (log.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        log.write(description.toUtf8());

    dialogs::Message box;
    box.icon = QMessageBox::Critical;
    box.title = QStringLiteral("程序遇到错误");
    box.text = message;
    box.details = description;
    box.buttons = QMessageBox::Ok;
    dialogs::show_message(box);
}
