#include "app/main_window.h"

#include "app/database_dialog.h"
#include "app/dialogs.h"
#include "app/usage_dialog.h"

#include <QPushButton>

void MainWindow::manage_database() {
    DatabaseDialog dialog(this);
    dialogs::exec(dialog);
}

void MainWindow::show_help() {
    UsageDialog dialog(this);
    dialogs::exec(dialog);
}
