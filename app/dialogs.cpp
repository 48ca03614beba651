/*
 * Puts message boxes, file choosers and modal dialogs behind three replaceable functions held as
 * process-wide state. The short helpers fill a Message or a FileQuestion and pass it to
 * show_message or ask_file; these two, like exec, use an installed answerer first and run the Qt
 * dialog only when there is none. ask_file settles the starting place before either route and
 * converts the paths after it, so an answerer sees the same question as the real chooser and its
 * paths are treated alike.
 */
#include "app/dialogs.h"

#include "base/file_error.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QStandardPaths>
#include <QTreeView>

namespace dialogs {

namespace {

// Created at the first call, so an answerer can be set at any moment, even during static
// initialisation elsewhere. The reference lets the setter and show_message work on one object; an
// empty std::function tests false, which is how the real box is chosen.
MessageAnswerer& message_answerer() {
    static MessageAnswerer answerer;
    return answerer;
}
FileAnswerer& file_answerer() {
    static FileAnswerer answerer;
    return answerer;
}
DialogAnswerer& dialog_answerer() {
    static DialogAnswerer answerer;
    return answerer;
}

// Buttons, default button and details keep the defaults of Message, so a plain warning has a
// single Ok; question() overrides the buttons afterwards.
Message simple(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
    Message m;
    m.parent = parent;
    m.icon = icon;
    m.title = title;
    m.text = text;
    return m;
}

FileQuestion file_question(QWidget* parent, FileMode mode, const QString& caption, const QString& dir,
                           const QString& filter) {
    FileQuestion q;
    q.parent = parent;
    q.mode = mode;
    q.caption = caption;
    q.dir = dir;
    q.filter = filter;
    return q;
}

}  // namespace

void show_whole_columns(QFileDialog& dialog) {
    // The toolkit's own chooser (where the system offers none) opens too small for its details: the
    // dates and sizes lost their ends. It opens larger, each detail as wide as its texts.
    dialog.resize(dialog.sizeHint().expandedTo(QSize(860, 520)));
    // Finds nothing to adjust when the dialog holds no tree view, so the loop needs no check for
    // the kind of chooser.
    for (QTreeView* view : dialog.findChildren<QTreeView*>()) {
        QHeaderView* header = view->header();
        // Otherwise the last column would take the spare width that is meant for the first.
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        // Must follow the call without an index, which sets the mode of every column and would
        // undo this one.
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
}

void set_message_answerer(MessageAnswerer answerer) {
    message_answerer() = std::move(answerer);
}
void set_file_answerer(FileAnswerer answerer) {
    file_answerer() = std::move(answerer);
}
void set_dialog_answerer(DialogAnswerer answerer) {
    dialog_answerer() = std::move(answerer);
}

QMessageBox::StandardButton show_message(const Message& message) {
    // An answerer gets the message as it was asked, any system code still in its text; the split
    // below is made for the real box only.
    if (message_answerer()) return message_answerer()(message);
    // The system's code is for support: among the details, not in the sentence the user reads.
    const QString code = system_code_of(message.text);
    QMessageBox box(message.icon, message.title,
                    code.isEmpty() ? message.text : without_system_code(message.text), message.buttons,
                    message.parent);
    // NoButton means no wish: the box then picks its default itself.
    if (message.default_button != QMessageBox::NoButton) box.setDefaultButton(message.default_button);
    QString details = message.details;
    // Both values go in with one arg call, so a "%1" or "%2" inside the code or the details is not
    // taken for a placeholder. The trim removes the line break left over when there are no
    // details: code 5 alone gives "系统代码：5".
    if (!code.isEmpty()) details = QStringLiteral("系统代码：%1\n%2").arg(code, details).trimmed();
    if (!details.isEmpty()) box.setDetailedText(details);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text) {
    return show_message(simple(parent, QMessageBox::Warning, title, text));
}

QMessageBox::StandardButton information(QWidget* parent, const QString& title, const QString& text) {
    return show_message(simple(parent, QMessageBox::Information, title, text));
}

QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton default_button) {
    Message m = simple(parent, QMessageBox::Question, title, text);
    m.buttons = buttons;
    m.default_button = default_button;
    return show_message(m);
}

namespace {

// Runs the real chooser and returns its raw answer; ask_file has already settled the starting
// place and converts the separators afterwards.
FileAnswer ask_system(const FileQuestion& q) {
    QFileDialog dialog(q.parent, q.caption, q.dir, q.filter);
    // Set before the other properties, because Qt wants the options, above all the one that turns
    // the native dialog off, in place before the dialog is configured further.
    dialog.setOptions(q.options |
                      (q.mode == FileMode::Directory ? QFileDialog::ShowDirsOnly : QFileDialog::Options()));
    switch (q.mode) {
        case FileMode::OpenFile:
            dialog.setFileMode(QFileDialog::ExistingFile);
            break;
        case FileMode::OpenFiles:
            dialog.setFileMode(QFileDialog::ExistingFiles);
            break;
        case FileMode::SaveFile:
            // AnyFile accepts a name that does not exist yet, which the two modes for opening
            // refuse.
            dialog.setFileMode(QFileDialog::AnyFile);
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            break;
        case FileMode::Directory:
            dialog.setFileMode(QFileDialog::Directory);
            break;
    }
    if (!q.selected_filter.isEmpty()) dialog.selectNameFilter(q.selected_filter);
    show_whole_columns(dialog);
    FileAnswer answer;
    // Filled in before the dialog runs, so that a cancelled question gives back the filter it came
    // with and save_file leaves its caller's choice as it was.
    answer.selected_filter = q.selected_filter;
    if (dialog.exec() != QDialog::Accepted) return answer;
    answer.paths = dialog.selectedFiles();
    // A folder question has no meaningful name filter, so it keeps the one it was asked with.
    if (q.mode != FileMode::Directory) answer.selected_filter = dialog.selectedNameFilter();
    return answer;
}

}  // namespace

FileAnswer ask_file(const FileQuestion& question) {
    // Without a place of its own (nothing remembered yet, a bare file name), a chooser starts in the
    // user's documents: never in the working folder, which a shortcut may set to the program's own.
    FileQuestion q = question;
    // The place may carry a file name as well as a folder. With documents in "/home/u/Documents",
    // an empty place becomes that folder and "a.csv" becomes "/home/u/Documents/a.csv", while an
    // absolute path passes unchanged.
    if (q.dir.isEmpty() || QFileInfo(q.dir).isRelative()) {
        QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (documents.isEmpty()) documents = QDir::homePath();
        q.dir = QDir::toNativeSeparators(q.dir.isEmpty() ? documents : QDir(documents).filePath(q.dir));
    }
    FileAnswer answer = file_answerer() ? file_answerer()(q) : ask_system(q);
    // The toolkit's choosers answer with "/" on every system; the program shows and keeps paths in
    // the system's own separators, as a drop gives them.
    for (QString& path : answer.paths)
        path = QDir::toNativeSeparators(path);
    return answer;
}

// value(0) gives an empty string for an empty list, where indexing would be invalid; this is how a
// cancelled question becomes "".
QString open_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) {
    return ask_file(file_question(parent, FileMode::OpenFile, caption, dir, filter)).paths.value(0);
}

QStringList open_files(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) {
    return ask_file(file_question(parent, FileMode::OpenFiles, caption, dir, filter)).paths;
}

// The filter goes both ways through the pointer: its value on entry is selected first, and the
// answer's filter replaces it. That also happens when an answerer replies, so one that leaves
// selected_filter empty clears the caller's value.
QString save_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                  QString* selected_filter) {
    FileQuestion q = file_question(parent, FileMode::SaveFile, caption, dir, filter);
    if (selected_filter) q.selected_filter = *selected_filter;
    const FileAnswer answer = ask_file(q);
    if (selected_filter) *selected_filter = answer.selected_filter;
    return answer.paths.value(0);
}

QString existing_directory(QWidget* parent, const QString& caption, const QString& dir) {
    return ask_file(file_question(parent, FileMode::Directory, caption, dir, QString())).paths.value(0);
}

// An answerer takes the place of the whole modal loop: its number is returned as the dialog's
// result code, and the dialog is not run here.
int exec(QDialog& dialog) {
    if (dialog_answerer()) return dialog_answerer()(dialog);
    return dialog.exec();
}

}  // namespace dialogs
