/*
 * Runs the database and help dialogs as modal stack objects, each gone when its method returns.
 */
#include "app/main_window.h"

#include "app/database_dialog.h"
#include "app/dialogs.h"
#include "app/usage_dialog.h"
#include "control/database_controller.h"

#include <QPushButton>

void MainWindow::manage_database() {
    DatabaseDialog dialog(db_->database().get(), db_->url(), this);
    // The choice goes straight to the controller, whose signals then update the window.
    connect(&dialog, &DatabaseDialog::operation_chosen, this,
            [this](DatabaseMode mode, const QString& source) { db_->start(mode, source); });
    dialogs::exec(dialog);
}

void MainWindow::show_help() {
    UsageDialog dialog(this);
    dialogs::exec(dialog);
}
