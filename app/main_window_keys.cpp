// The window from the keyboard: Tab in reading order, the list as one stop, Enter on a path box or a
// button, and shortcuts for the common actions, named in their tooltips.
#include "app/main_window.h"

#include "app/card.h"
#include "app/options_card.h"
#include "app/path_card.h"
#include "app/path_edit.h"
#include "app/progress_card.h"
#include "app/results_card.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QTextEdit>

namespace {

// A shortcut of the window that clicks `target` while it can be clicked.
void shortcut(QWidget* window, const QKeySequence& keys, QAbstractButton* target) {
    auto* key = new QShortcut(keys, window);
    key->setContext(Qt::WindowShortcut);
    QObject::connect(key, &QShortcut::activated, target, [target] {
        if (target->isEnabled() && target->isVisible()) target->animateClick();
    });
}

// The shortcut named at the end of a control's tooltip.
void name_keys(QWidget* control, const QString& keys) {
    control->setToolTip(control->toolTip() + QStringLiteral("快捷键：") + keys + QStringLiteral("。"));
}

}  // namespace

QList<QWidget*> MainWindow::tab_order() const {
    QList<QWidget*> order;
    for (const CardControl& control : card_controls())
        if (control.use & TAB_STOP) order << qobject_cast<QWidget*>(control.part);
    return order;
}

void MainWindow::connect_keys() {
    const QList<QWidget*> order = tab_order();
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
    // Enter on a focused button presses it, as Space does.
    for (QPushButton* b : central->findChildren<QPushButton*>())
        b->setAutoDefault(true);
    // Enter in a path box starts the job its paths describe.
    QPushButton* start_button = options_->start_button;
    for (QLineEdit* edit : std::initializer_list<QLineEdit*>{paths_->input_edit, paths_->output_edit})
        connect(edit, &QLineEdit::returnPressed, start_button, [start_button] {
            if (start_button->isEnabled()) start_button->animateClick();
        });

    shortcut(this, QKeySequence(Qt::Key_F5), start_button);
    name_keys(start_button, QStringLiteral("F5；在输入框或保存框中按 Enter 也可开始"));
    shortcut(this, QKeySequence(Qt::SHIFT + Qt::Key_F5), options_->stop_button);
    name_keys(options_->stop_button, QStringLiteral("Shift+F5"));
    shortcut(this, QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_V), options_->paste_button);
    name_keys(options_->paste_button, QStringLiteral("Ctrl+Shift+V"));
    paste_tip = options_->paste_button->toolTip();
    show_pasted();
    shortcut(this, QKeySequence(Qt::CTRL + Qt::Key_E), results_->export_button);
    name_keys(results_->export_button, QStringLiteral("Ctrl+E"));
    shortcut(this, QKeySequence(Qt::CTRL + Qt::Key_L), progress_->log_toggle);
    name_keys(progress_->log_toggle, QStringLiteral("Ctrl+L"));
    for (QAction* action : menuBar()->actions()) {
        if (action->text() != QStringLiteral("使用说明")) continue;
        action->setShortcut(QKeySequence(Qt::Key_F1));
        action->setShortcutContext(Qt::WindowShortcut);
        action->setToolTip(action->toolTip() + QStringLiteral("快捷键：F1。"));
        // A menu bar's action reacts to its shortcut only as a part of the window.
        addAction(action);
    }
}
