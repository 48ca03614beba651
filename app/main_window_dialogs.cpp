#include "app/main_window.h"

#include "app/dialogs.h"
#include "app/usage_dialog.h"
#include "database/database_dialog.h"

#include <QPushButton>

QPushButton* MainWindow::button(const QString& text, const QString& tooltip, std::function<void()> clicked,
                                bool secondary, QStyle::StandardPixmap icon) {
    auto* b = new QPushButton(text);
    b->setToolTip(tooltip);
    b->setCursor(Qt::PointingHandCursor);
    if (secondary) b->setObjectName(QStringLiteral("Secondary"));
    if (clicked) connect(b, &QPushButton::clicked, this, std::move(clicked));
    if (icon != QStyle::SP_CustomBase) {
        b->setIcon(style()->standardIcon(icon));
        b->setIconSize(QSize(15, 15));
    }
    return b;
}

void MainWindow::manage_database() {
    DatabaseDialog dialog(this);
    dialogs::exec(dialog);
}

void MainWindow::show_help() {
    UsageDialog dialog(this);
    dialogs::exec(dialog);
}
