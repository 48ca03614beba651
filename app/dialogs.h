#pragma once

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include <functional>

class QDialog;

// Every message box, file question and modal dialog of the program goes through here. In the
// program they show the toolkit's dialogs; a test installs answerers that see each question and
// answer it at once, so no test ever blocks on a dialog.
namespace dialogs {

struct Message {
    QWidget* parent = nullptr;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    // The expandable detailed text; none when empty.
    QString details;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
};

enum class FileMode { OpenFile, OpenFiles, SaveFile, Directory };

struct FileQuestion {
    QWidget* parent = nullptr;
    FileMode mode = FileMode::OpenFile;
    QString caption;
    QString dir;
    QString filter;
    // The filter shown first; empty: the first of `filter`.
    QString selected_filter;
    QFileDialog::Options options;
};

struct FileAnswer {
    // Empty when the user cancelled.
    QStringList paths;
    QString selected_filter;
};

// A modal message box; returns the button that closed it.
QMessageBox::StandardButton show_message(const Message& message);
QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text);
QMessageBox::StandardButton information(QWidget* parent, const QString& title, const QString& text);
QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Yes |
                                                                            QMessageBox::No,
                                     QMessageBox::StandardButton default_button = QMessageBox::NoButton);

// A file or folder chooser; the paths it answers with have the system's own separators.
FileAnswer ask_file(const FileQuestion& question);
// Each returns "" (or no paths) when the user cancelled.
QString open_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);
QStringList open_files(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);
QString save_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                  QString* selected_filter = nullptr);
QString existing_directory(QWidget* parent, const QString& caption, const QString& dir);

// Opens the toolkit's file chooser (used where the system has none of its own) large enough for the
// names, sizes, kinds and dates of its detail view, each column as wide as its texts.
void show_whole_columns(QFileDialog& dialog);

// Runs one of the program's own modal dialogs (QDialog::exec) and returns its result.
int exec(QDialog& dialog);

// The seam. An empty function restores the real dialogs.
using MessageAnswerer = std::function<QMessageBox::StandardButton(const Message&)>;
using FileAnswerer = std::function<FileAnswer(const FileQuestion&)>;
using DialogAnswerer = std::function<int(QDialog&)>;
void set_message_answerer(MessageAnswerer answerer);
void set_file_answerer(FileAnswerer answerer);
void set_dialog_answerer(DialogAnswerer answerer);

}  // namespace dialogs
