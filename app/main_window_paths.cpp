/*
 * Gathers what a job will read and where it will write: the input box, the output box and the
 * pasted numbers. Drops, the file chooser and the folder chooser all end in input_dropped, so
 * merging and the check for duplicates happen in one place. The pasted text lives in pasted_, and
 * whatever changes it here calls show_pasted afterwards, which brings the button, its tooltip and
 * the path card into line. The choosers share one remembered starting folder, Setting::LastInput.
 */
#include "app/main_window.h"

#include "app/dialogs.h"
#include "app/options_card.h"
#include "app/paste_dialog.h"
#include "app/path_card.h"
#include "app/path_edit.h"
#include "app/settings_table.h"
#include "input/input_formats.h"
#include "input/paths.h"
#include "job/job_checks.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>

namespace {

bool blank(const QString& text) {
    return text.trimmed().isEmpty();
}

}  // namespace

void MainWindow::connect_paths() {
    connect(paths_->input_edit, &PathEdit::dropped, this, &MainWindow::input_dropped);
    connect(paths_->output_edit, &PathEdit::dropped, this, &MainWindow::output_dropped);
    connect(paths_, &PathCard::choose_files, this, &MainWindow::browse_files);
    connect(paths_, &PathCard::choose_folder, this, &MainWindow::browse_folder);
    connect(paths_->output_browse, &QPushButton::clicked, this, &MainWindow::browse_output);
    connect(options_->paste_button, &QPushButton::clicked, this, &MainWindow::edit_paste);
    connect(paths_->pasted_clear, &QPushButton::clicked, this, [this] {
        set_pasted(QString());
        append_log(QStringLiteral("已清空粘贴号码。"));
    });
    // setText emits textChanged just as typing does, so drops and choosers reach the path card
    // without a call of their own.
    connect(paths_->input_edit, &QLineEdit::textChanged, paths_, &PathCard::show_inputs);
}

// Without `append` the list starts empty and the box is replaced. With it, a path is added only if
// its path_key is new: a box holding A and B that is given B, C, C ends as A, B, C.
void MainWindow::input_dropped(const QStringList& paths, bool append) {
    QStringList list = append ? parse_paths(paths_->input_edit->text()) : QStringList();
    QSet<QString> keys;
    for (const QString& path : list)
        keys.insert(path_key(path));
    for (const QString& path : paths) {
        const QString key = path_key(path);
        if (keys.contains(key)) continue;
        keys.insert(key);
        list << path;
    }
    paths_->input_edit->setText(format_paths(list));
    // setText leaves the cursor at the end, which would scroll a long list to its tail.
    paths_->input_edit->setCursorPosition(0);
}

// The flag is ignored, since one folder can only be replaced. A dropped file stands for the folder
// it lies in.
void MainWindow::output_dropped(const QStringList& paths, bool) {
    if (paths.isEmpty()) return;
    const QFileInfo first(paths.first());
    paths_->output_edit->setText(first.isDir() ? paths.first()
                                               : QDir::toNativeSeparators(first.absolutePath()));
    paths_->output_edit->setCursorPosition(0);
    if (paths.size() > 1) append_log(QStringLiteral("保存目录只接受一个位置，已使用拖入的第一个位置。"));
}

void MainWindow::browse_files(bool append) {
    const QStringList files = dialogs::open_files(this, QStringLiteral("选择要查询的文件（可多选）"),
                                                  settings_->text(Setting::LastInput), input_file_filter());
    if (files.isEmpty()) return;
    input_dropped(files, append);
    // The folder is stored, not the file, because the folder chooser and browse_output start from
    // the same setting.
    settings_->set(Setting::LastInput, QDir::toNativeSeparators(QFileInfo(files.first()).absolutePath()));
}

void MainWindow::browse_folder(bool append) {
    const QString folder = dialogs::existing_directory(this, QStringLiteral("选择要查询的文件夹"),
                                                       settings_->text(Setting::LastInput));
    if (folder.isEmpty()) return;
    input_dropped({folder}, append);
    settings_->set(Setting::LastInput, folder);
}

void MainWindow::browse_output() {
    const QString current = paths_->output_edit->text();
    // An empty output box starts the chooser at the last input folder. The choice made here is not
    // written back to that setting.
    const QString start = current.isEmpty() ? settings_->text(Setting::LastInput) : current;
    const QString folder = dialogs::existing_directory(this, QStringLiteral("选择结果保存目录"), start);
    if (!folder.isEmpty()) paths_->output_edit->setText(folder);
}

void MainWindow::edit_paste() {
    PasteDialog dialog(pasted_, this);
    // Cancelling returns before pasted_ is touched, so the earlier numbers stay.
    if (dialogs::exec(dialog) != QDialog::Accepted) return;
    pasted_ = dialog.editor->toPlainText();
    show_pasted();
    append_log(blank(pasted_) ? QStringLiteral("已清空粘贴号码。")
                              : QStringLiteral("已保存粘贴内容：%1 行。").arg(pasted_lines(pasted_)));
}

void MainWindow::set_pasted(const QString& text) {
    pasted_ = text;
    show_pasted();
}

// The tooltip is rebuilt from paste_tip each time, so the line count never piles up. connect_keys
// therefore stores paste_tip, shortcut included, before its first call here.
void MainWindow::show_pasted() {
    options_->paste_button->setText(blank(pasted_) ? QStringLiteral("粘贴号码")
                                                   : QStringLiteral("粘贴号码 ✓"));
    // The pasted numbers go with every job until cleared: the tooltip says how many wait.
    options_->paste_button->setToolTip(
        blank(pasted_)
            ? paste_tip
            : paste_tip +
                  QStringLiteral("\n已保存 %1 行，每次点击“开始”都会一并查询；不再需要时请打开并点击“清空”。")
                      .arg(pasted_lines(pasted_)));
    paths_->show_pasted(pasted_lines(pasted_));
}
