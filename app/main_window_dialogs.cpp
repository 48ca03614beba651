/*
 * Runs the window's two modal dialogs as local objects that live until they are closed. The
 * database dialog reports the user's choices through signals; the window carries them out and
 * passes the resulting state back for the dialog to show.
 */
#include "app/main_window.h"

#include "app/build_addresses.h"
#include "app/database_dialog.h"
#include "app/dialogs.h"
#include "app/settings_table.h"
#include "app/usage_dialog.h"
#include "control/database_controller.h"

#include <QPushButton>

void MainWindow::manage_database() {
    DatabaseDialog dialog(db_->database().get(), db_->url(), this, db_->origin());
    dialog.show_state(db_->database().get(), cache_notice(), database_stoppable());
    connect(&dialog, &DatabaseDialog::operation_chosen, this,
            [this](DatabaseMode mode, const QString& source) { db_->start(mode, source); });
    connect(&dialog, &DatabaseDialog::cancel_chosen, this, &MainWindow::cancel_database);
    // An operation that ends while the dialog is open: it shows the outcome.
    connect(db_, &DatabaseController::finished, &dialog,
            [this, &dialog] { dialog.show_state(db_->database().get(), cache_notice(), false); });
    connect(&dialog, &DatabaseDialog::address_chosen, this, [this, &dialog](const QString& url) {
        // An empty address is stored as it is and stands for the built-in one: the controller gets
        // db_url in its place, and the dialog then shows the address in effect.
        settings_->set(Setting::UpdateUrl, url);
        settings_->sync();
        db_->set_url(url.isEmpty() ? build_addresses().db_url : url);
        append_log(url.isEmpty() ? QStringLiteral("已恢复默认更新地址。")
                                 : QStringLiteral("更新地址已设为 %1。").arg(url));
        dialog.set_update_url(db_->url());
    });
    dialogs::exec(dialog);
}

void MainWindow::show_help() {
    UsageDialog dialog(this);
    dialogs::exec(dialog);
}
