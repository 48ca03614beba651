#include "app/main_window.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

// The controls the window's handlers work on, in a plain arrangement.
void MainWindow::build_ui() {
    auto* central = new QWidget(this);
    auto* root = new QVBoxLayout(central);

    db_label = new QLabel(QStringLiteral("加载离线库…"), central);
    db_label->setObjectName(QStringLiteral("Muted"));
    database_button = new QPushButton(QStringLiteral("数据库"), central);
    connect(database_button, &QPushButton::clicked, this, &MainWindow::manage_database);
    start_button = new QPushButton(QStringLiteral("开始"), central);
    start_button->setEnabled(false);
    stop_button = new QPushButton(QStringLiteral("停止"), central);
    stop_button->setObjectName(QStringLiteral("Stop"));
    stop_button->setEnabled(false);
    auto* controls = new QHBoxLayout;
    controls->addWidget(db_label, 1);
    controls->addWidget(database_button);
    controls->addWidget(start_button);
    controls->addWidget(stop_button);
    root->addLayout(controls);

    status_label = new QLabel(QStringLiteral("加载中"), central);
    status_label->setObjectName(QStringLiteral("Status"));
    root->addWidget(status_label);

    log_edit = new QPlainTextEdit(central);
    log_edit->setObjectName(QStringLiteral("Log"));
    log_edit->setReadOnly(true);
    log_edit->setMaximumBlockCount(200);
    root->addWidget(log_edit, 1);

    QAction* help = menuBar()->addAction(QStringLiteral("使用说明"));
    connect(help, &QAction::triggered, this, &MainWindow::show_help);

    setCentralWidget(central);
    resize(1100, 760);
}
