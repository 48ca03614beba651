/*
 * Routes message boxes, file questions and the program's own dialogs through three callbacks that
 * record the question first and then take the next queued answer or fall back to a default. The
 * callbacks capture this object, so the destructor must unset them.
 */
#include "dialog_answers.h"

#include <QDialog>

DialogAnswers::DialogAnswers() {
    dialogs::set_message_answerer([this](const dialogs::Message& m) {
        messages << m;
        if (!message_answers.isEmpty()) return message_answers.takeFirst();
        // A message without a default button has NoButton here, which is no answer a user could
        // give, so Ok stands in.
        return m.default_button != QMessageBox::NoButton ? m.default_button : QMessageBox::Ok;
    });
    dialogs::set_file_answerer([this](const dialogs::FileQuestion& q) {
        file_questions << q;
        return file_answers.isEmpty() ? dialogs::FileAnswer{} : file_answers.takeFirst();
    });
    dialogs::set_dialog_answerer([this](QDialog& dialog) {
        dialog_titles << dialog.windowTitle();
        return on_dialog ? on_dialog(dialog) : int(QDialog::Rejected);
    });
}

DialogAnswers::~DialogAnswers() {
    dialogs::set_message_answerer(nullptr);
    dialogs::set_file_answerer(nullptr);
    dialogs::set_dialog_answerer(nullptr);
}
