#include "app/main_window.h"

#include "app/dialogs.h"
#include "app/pane_splitter.h"
#include "app/path_card.h"
#include "app/path_edit.h"
#include "app/progress_card.h"
#include "base/file_error.h"
#include "input/paths.h"
#include "job/job_checks.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolTip>
#include <QUrl>

#include <algorithm>
#include <cerrno>

namespace {

const QString LOG_NEEDS_ROOM = QStringLiteral("窗口太矮，放不下日志；把窗口拉高后日志会展开。");

// The output box's text without surrounding white space and double quotes.
QString unquoted(const QString& text) {
    QString path = text.trimmed();
    while (path.startsWith(QLatin1Char('"')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('"')))
        path.chop(1);
    return path;
}

}  // namespace

void MainWindow::append_log(const QString& message) {
    const QString line = log_line(message);

    QTextCursor cursor(progress_->log_edit->document());
    cursor.movePosition(QTextCursor::End);
    if (!progress_->log_edit->document()->isEmpty()) cursor.insertBlock();
    // The document keeps the last 200 lines (its maximum block count); the view follows the new line
    // when it grows the scroll range (connect_log).
    cursor.insertText(line);
}

void MainWindow::connect_log() {
    connect(progress_->open_button, &QPushButton::clicked, this, &MainWindow::open_output);
    connect(progress_->save_log_button, &QPushButton::clicked, this, &MainWindow::save_log);
    connect(progress_->log_toggle, &QPushButton::clicked, this, &MainWindow::toggle_log);
    connect(splitter, &PaneSplitter::lower_height_changed, this, &MainWindow::sync_log_toggle);
    connect(splitter, &PaneSplitter::folded_changed, this, &MainWindow::sync_log_toggle);
    connect(progress_, &ProgressCard::outcome_clicked, this, &MainWindow::open_log);
    connect(progress_->outcome_button, &QPushButton::clicked, this, [this] {
        if (outcome_folder_.isEmpty())
            open_log();
        else
            open_folder(outcome_folder_);
    });
    QScrollBar* bar = progress_->log_edit->verticalScrollBar();
    // Scrolled to within 4 px of the bottom, the view follows; scrolled higher, it stays. A panel
    // that shows no line (folded away, or not laid out yet, when the text box moves its view on its
    // own) follows, so that it opens on the newest lines.
    const auto shown = [this] {
        return progress_->log_edit->isVisible() && progress_->log_edit->viewport()->height() > 0;
    };
    connect(bar, &QScrollBar::valueChanged, this, [this, bar, shown](int value) {
        if (shown()) log_follows = value >= bar->maximum() - 4;
    });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar, shown](int, int maximum) {
        if (!shown()) log_follows = true;
        if (log_follows) bar->setValue(maximum);
    });
}

void MainWindow::open_log() {
    // A few lines at least, so that what went wrong is readable without a drag, as far as the list
    // leaves room; an open log never shrinks.
    const QFontMetrics metrics(progress_->log_edit->font());
    const int room = splitter->sizes().value(0) + splitter->sizes().value(1) -
                     splitter->widget(0)->minimumSizeHint().height();
    const int few_lines = splitter->folded_height() + 6 * metrics.lineSpacing();
    const int wanted = std::min(few_lines, room);
    if (splitter->folded() || splitter->lower_height() < wanted) splitter->set_lower_height(wanted);
    // A window too low for it beside the list's least height keeps the log folded until it grows,
    // and then opens it at those few lines.
    if (splitter->folded()) {
        splitter->set_lower_height(few_lines);
        QPushButton* toggle = progress_->log_toggle;
        QToolTip::showText(toggle->mapToGlobal(QPoint(0, toggle->height())), LOG_NEEDS_ROOM, toggle);
    }
    sync_log_toggle();
}

void MainWindow::toggle_log() {
    if (splitter->folded())
        open_log();
    else
        splitter->set_lower_height(0);
    sync_log_toggle();
}

void MainWindow::sync_log_toggle() {
    QPushButton* toggle = progress_->log_toggle;
    toggle->setChecked(!splitter->folded());
    toggle->setText(splitter->folded() ? QStringLiteral("日志 ▸") : QStringLiteral("日志 ▾"));
}

void MainWindow::show_outcome(const QString& text, bool trouble, const QString& folder) {
    outcome_folder_ = trouble ? QString() : folder;
    progress_->show_outcome(
        text, outcome_folder_.isEmpty() ? QStringLiteral("查看日志") : QStringLiteral("打开目录"));
    if (trouble) open_log();
}

void MainWindow::open_output() {
    const QString folder = expand_path(unquoted(paths_->output_edit->text()));
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        dialogs::information(this, QStringLiteral("打开目录"),
                             QStringLiteral("请先选择一个存在的保存目录。"));
        return;
    }
    open_folder(folder);
}

void MainWindow::open_folder(const QString& folder) {
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    // A desktop without a file manager opens nothing: the log says so, and where the folder is.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(absolute)))
        append_log(QStringLiteral("无法打开目录：系统没有可以打开文件夹的程序。请在文件管理器中手动打开 %1")
                       .arg(QDir::toNativeSeparators(absolute)));
}

void MainWindow::save_log() {
    const QString typed = paths_->output_edit->text();
    const QString name = QStringLiteral("查询日志_") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) +
                         QStringLiteral(".txt");
    // Without an output folder the chooser proposes the name in the user's documents.
    const QString path = dialogs::save_file(this, QStringLiteral("保存当前日志"),
                                            typed.isEmpty() ? name : QDir(typed).filePath(name),
                                            QStringLiteral("文本文件 (*.txt)"));
    if (path.isEmpty()) return;

    QString text = progress_->log_edit->toPlainText();
#ifdef Q_OS_WIN
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
#endif
    QSaveFile file(path);
    errno = 0;
    bool saved = file.open(QIODevice::WriteOnly);
    if (saved) {
        file.write("\xEF\xBB\xBF");
        file.write(text.toUtf8());
        saved = file.commit();
    }
    if (!saved) {
        // The reason in the user's words; the file is the one the user named, never the hidden
        // name it was written under.
        const QString reason =
            QStringLiteral("无法保存日志 %1：%2")
                .arg(QDir::toNativeSeparators(path), errno_explained(file_errno(file, errno)));
        append_log(reason);
        dialogs::warning(this, QStringLiteral("保存失败"), reason);
        return;
    }
    append_log(QStringLiteral("日志已保存：") + QDir::toNativeSeparators(path));
}
