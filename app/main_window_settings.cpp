#include "app/main_window.h"

#include "app/arrow_widgets.h"
#include "app/pane_splitter.h"

#include <QCheckBox>
#include <QSettings>

// The user's choices kept from one run to the next. Each is written when it changes (and the window's
// geometry when it closes), and read back when the window is built; a stored value that no longer
// fits its control (an item that is gone, a number out of range, a damaged entry) leaves the
// control at its default.

namespace {

// The item whose stored value reads as `value`, or -1.
int find_item(const QComboBox* box, const QString& value) {
    for (int i = 0; i < box->count(); ++i)
        if (box->itemData(i).toString() == value) return i;
    return -1;
}

}  // namespace

QList<std::pair<QString, QComboBox*>> MainWindow::remembered_combos() const {
    return {{QStringLiteral("format"), format_combo},
            {QStringLiteral("encoding"), encoding_combo},
            {QStringLiteral("dedup"), dedup_combo},
            {QStringLiteral("strict"), mode_combo},
            {QStringLiteral("page_size"), size_combo}};
}

QList<std::pair<QString, QCheckBox*>> MainWindow::remembered_boxes() const {
    // `recursive` before `preserve`, which it enables.
    return {{QStringLiteral("recursive"), recursive},
            {QStringLiteral("preserve"), preserve},
            {QStringLiteral("keep_invalid"), keep_invalid}};
}

void MainWindow::restore_choices() {
    for (const auto& [key, box] : remembered_combos()) {
        const int index = find_item(box, settings->value(key).toString());
        if (index >= 0) box->setCurrentIndex(index);
    }
    for (const auto& [key, box] : remembered_boxes()) {
        const QString value = settings->value(key).toString();
        if (value == QLatin1String("true") || value == QLatin1String("false")) {
            // A kept "保持原路径结构" counts only when the sub-folder walk that enables it is on.
            if (box == preserve && !recursive->isChecked()) continue;
            box->setChecked(value == QLatin1String("true"));
        }
    }
    bool ok = false;
    const int column = settings->value(QStringLiteral("column")).toString().toInt(&ok);
    if (ok && column >= column_spin->minimum() && column <= column_spin->maximum())
        column_spin->setValue(column);
    const int log_height = settings->value(QStringLiteral("log_height")).toString().toInt(&ok);
    if (ok && log_height >= 0 && log_height <= 10000) splitter->set_lower_height(log_height);
    const QByteArray geometry = settings->value(QStringLiteral("geometry")).toByteArray();
    place_window();
    if (!geometry.isEmpty()) restoreGeometry(geometry);
}

void MainWindow::remember_choices() {
    for (const auto& [key, box] : remembered_combos()) {
        connect(box, qOverload<int>(&QComboBox::currentIndexChanged), this,
                [this, key = key, box = box] { settings->setValue(key, box->currentData().toString()); });
    }
    for (const auto& [key, box] : remembered_boxes()) {
        connect(box, &QCheckBox::toggled, this,
                [this, key = key](bool checked) { settings->setValue(key, checked); });
    }
    connect(column_spin, qOverload<int>(&QSpinBox::valueChanged), this,
            [this](int value) { settings->setValue(QStringLiteral("column"), value); });
    connect(splitter, &PaneSplitter::lower_height_changed, this,
            [this](int height) { settings->setValue(QStringLiteral("log_height"), height); });
}

void MainWindow::remember_geometry() {
    settings->setValue(QStringLiteral("geometry"), saveGeometry());
}
