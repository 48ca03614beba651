#pragma once

#include "app/dialogs.h"

#include <QList>

#include <functional>

// Pre-answers the program's dialogs for as long as it lives, recording every question, so that a
// window test never blocks on a dialog. The real dialogs come back when it goes.
class DialogAnswers {
public:
    DialogAnswers();
    ~DialogAnswers();
    DialogAnswers(const DialogAnswers&) = delete;
    DialogAnswers& operator=(const DialogAnswers&) = delete;

    // Every message box asked for, in order, and the answers to give, in order; once they run out,
    // the default button (or Ok).
    QList<dialogs::Message> messages;
    QList<QMessageBox::StandardButton> message_answers;

    // Every file question, in order, and the answers to give; once they run out, "cancelled".
    QList<dialogs::FileQuestion> file_questions;
    QList<dialogs::FileAnswer> file_answers;

    // How to answer the program's own modal dialogs (it may click their buttons); rejected when unset.
    std::function<int(QDialog&)> on_dialog;
    QStringList dialog_titles;
};
