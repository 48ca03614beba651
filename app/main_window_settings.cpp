#include "app/main_window.h"

#include "app/arrow_widgets.h"
#include "app/pane_splitter.h"
#include "app/settings_table.h"

#include <QCheckBox>

// The user's choices kept from one run to the next (SETTINGS). Each is written when it changes (and
// the window's geometry when it closes), and read back when the window is built; a stored value
// that no longer fits its control falls back as the table says.

namespace {

// The item whose stored value reads as `value`, or -1.
int find_item(const QComboBox* box, const QString& value) {
    for (int i = 0; i < box->count(); ++i)
        if (box->itemData(i).toString() == value) return i;
    return -1;
}

}  // namespace

QList<std::pair<Setting, QComboBox*>> MainWindow::remembered_combos() const {
    return {{Setting::Format, format_combo},
            {Setting::Encoding, encoding_combo},
            {Setting::Dedup, dedup_combo},
            {Setting::Extraction, mode_combo},
            {Setting::PageSize, size_combo}};
}

QList<std::pair<Setting, QCheckBox*>> MainWindow::remembered_boxes() const {
    // `recursive` before `preserve`, which it enables.
    return {
        {Setting::Recursive, recursive}, {Setting::Preserve, preserve}, {Setting::KeepInvalid, keep_invalid}};
}

void MainWindow::restore_choices() {
    for (const auto& [setting, box] : remembered_combos()) {
        int index = find_item(box, settings_->text(setting));
        if (index < 0) index = find_item(box, QString::fromLatin1(setting_entry(setting).fallback));
        if (index >= 0) box->setCurrentIndex(index);
    }
    for (const auto& [setting, box] : remembered_boxes()) {
        // A kept "保持原路径结构" counts only when the sub-folder walk that enables it is on.
        if (box == preserve && !recursive->isChecked()) continue;
        box->setChecked(settings_->flag(setting));
    }
    if (const std::optional<int> column = settings_->number(Setting::Column)) column_spin->setValue(*column);
    if (const std::optional<int> height = settings_->number(Setting::LogHeight))
        splitter->set_lower_height(*height);
    const QByteArray geometry = settings_->bytes(Setting::Geometry);
    place_window();
    if (!geometry.isEmpty()) restoreGeometry(geometry);
}

void MainWindow::remember_choices() {
    for (const auto& [setting, box] : remembered_combos()) {
        connect(
            box, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this, setting = setting, box = box] { settings_->set(setting, box->currentData().toString()); });
    }
    for (const auto& [setting, box] : remembered_boxes()) {
        connect(box, &QCheckBox::toggled, this,
                [this, setting = setting](bool checked) { settings_->set(setting, checked); });
    }
    connect(column_spin, qOverload<int>(&QSpinBox::valueChanged), this,
            [this](int value) { settings_->set(Setting::Column, value); });
    connect(splitter, &PaneSplitter::lower_height_changed, this,
            [this](int height) { settings_->set(Setting::LogHeight, height); });
}

void MainWindow::remember_geometry() {
    settings_->set(Setting::Geometry, saveGeometry());
}
