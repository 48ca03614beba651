#include "app/main_window.h"

#include "app/database_dialog.h"
#include "app/dialogs.h"
#include "app/usage_dialog.h"

#include <QPushButton>

void MainWindow::manage_database() {
    DatabaseDialog dialog(database.get(), database_url, this);
    connect(&dialog, &DatabaseDialog::operation_chosen, this,
            [this](DatabaseMode mode, const QString& source) { start_database(mode, source); });
    dialogs::exec(dialog);
}

void MainWindow::show_help() {
    UsageDialog dialog(this);
    dialogs::exec(dialog);
}
