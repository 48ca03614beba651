#include "app/main_window.h"

#include "app/card.h"
#include "app/pane_splitter.h"
#include "app/path_card.h"
#include "app/path_edit.h"
#include "app/settings_table.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QSpinBox>

#include <algorithm>

// The user's choices kept from one run to the next (SETTINGS). Each is written when it changes (and
// the window's geometry when it closes), and read back when the window is built; a stored value
// that no longer fits its control falls back as the table says. Which control holds which choice is
// the cards' tables' to say: a combo box keeps its current item's stored value, a check box its
// state, a spin box its number.

namespace {

// The item whose stored value reads as `value`, or -1.
int find_item(const QComboBox* box, const QString& value) {
    for (int i = 0; i < box->count(); ++i)
        if (box->itemData(i).toString() == value) return i;
    return -1;
}

void restore(const KeptSettings& settings, Setting setting, QObject* control) {
    if (auto* box = qobject_cast<QComboBox*>(control)) {
        int index = find_item(box, settings.text(setting));
        if (index < 0) index = find_item(box, QString::fromLatin1(setting_entry(setting).fallback));
        if (index >= 0) box->setCurrentIndex(index);
    } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
        check->setChecked(settings.flag(setting));
    } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
        if (const std::optional<int> number = settings.number(setting)) spin->setValue(*number);
    }
}

}  // namespace

void MainWindow::restore_choices() {
    paths_->output_edit->setText(settings_->text(Setting::Output));
    // In reading order: a control that another one enables ("保持原路径结构", after "遍历子目录") is put
    // back only when that one has enabled it. An overridden one (de-duplication under 原表加列) keeps its
    // own choice for when the other lets it go.
    for (const CardControl& control : card_controls()) {
        auto* widget = qobject_cast<QWidget*>(control.part);
        if (control.kept && (widget->isEnabled() || (control.use & OVERRIDDEN)))
            restore(*settings_, *control.kept, control.part);
    }
    // Sizes kept on a bigger screen are clamped to this one: the log takes at most a third of its
    // height, so that it never hides the list, and the window fits inside it.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    if (std::optional<int> height = settings_->number(Setting::LogHeight)) {
        if (available.isValid()) height = std::min(*height, available.height() / 3);
        splitter->set_lower_height(*height);
    }
    const QByteArray geometry = settings_->bytes(Setting::Geometry);
    place_window();
    if (!geometry.isEmpty()) restoreGeometry(geometry);
    const QSize frame = frameGeometry().size();
    if (available.isValid() && (frame.width() > available.width() || frame.height() > available.height())) {
        const QSize margins = frame - size();
        resize(std::max(minimumWidth(), std::min(width(), available.width() - margins.width())),
               std::max(minimumHeight(), std::min(height(), available.height() - margins.height())));
        const QRect placed = frameGeometry();
        move(std::clamp(placed.x(), available.x(),
                        std::max(available.x(), available.x() + available.width() - placed.width())),
             std::clamp(placed.y(), available.y(),
                        std::max(available.y(), available.y() + available.height() - placed.height())));
    }
}

void MainWindow::remember_choices() {
    for (const CardControl& control : card_controls()) {
        if (!control.kept) continue;
        const Setting setting = *control.kept;
        if (auto* box = qobject_cast<QComboBox*>(control.part)) {
            connect(box, qOverload<int>(&QComboBox::currentIndexChanged), this,
                    [this, setting, box] { settings_->set(setting, box->currentData().toString()); });
        } else if (auto* check = qobject_cast<QCheckBox*>(control.part)) {
            connect(check, &QCheckBox::toggled, this,
                    [this, setting](bool checked) { settings_->set(setting, checked); });
        } else if (auto* spin = qobject_cast<QSpinBox*>(control.part)) {
            connect(spin, qOverload<int>(&QSpinBox::valueChanged), this,
                    [this, setting](int value) { settings_->set(setting, value); });
        }
    }
    connect(splitter, &PaneSplitter::lower_height_changed, this,
            [this](int height) { settings_->set(Setting::LogHeight, height); });
}

void MainWindow::remember_geometry() {
    settings_->set(Setting::Geometry, saveGeometry());
}
