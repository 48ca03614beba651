#include "app/pane_splitter.h"

#include <QEvent>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QSplitterHandle>

namespace {

// A handle that paints a short rounded grip in its middle, darker under the mouse.
class GripHandle : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF grip(width() / 2.0 - 22, height() / 2.0 - 2, 44, 4);
        QPainterPath path;
        path.addRoundedRect(grip, 2, 2);
        painter.fillPath(path, underMouse() ? QColor(0x9e, 0xbb, 0xee) : QColor(0xcf, 0xd9, 0xe7));
    }
    void enterEvent(QEvent* event) override {
        QSplitterHandle::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent* event) override {
        QSplitterHandle::leaveEvent(event);
        update();
    }
};

}  // namespace

PaneSplitter::PaneSplitter(QWidget* upper, QWidget* lower, QWidget* folding, int folding_minimum, int gap,
                           QWidget* parent)
    : QSplitter(Qt::Vertical, parent), lower_(lower), folding_(folding), folding_minimum_(folding_minimum) {
    // The folding widget's own minimum would keep the pane from folding: the drag rule is ours.
    folding_->setMinimumHeight(0);
    folding_->setSizePolicy(folding_->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    setChildrenCollapsible(false);
    setHandleWidth(gap);
    setOpaqueResize(true);
    addWidget(upper);
    addWidget(lower);
    setStretchFactor(0, 1);
    setStretchFactor(1, 0);
    connect(this, &QSplitter::splitterMoved, this, [this] {
        if (!settling_) settle(sizes().value(1));
    });
}

QSplitterHandle* PaneSplitter::createHandle() {
    auto* handle = new GripHandle(orientation(), this);
    handle->setToolTip(QStringLiteral("拖动调整结果列表与日志的高度；向下拖到底可只保留进度行。"));
    return handle;
}

int PaneSplitter::lower_height() const {
    return sizes().value(1);
}

bool PaneSplitter::folded() const {
    return folding_->isHidden();
}

int PaneSplitter::folded_height() const {
    // The folding widget's height is ignored by the layout (its policy), so the pane's preferred
    // height is that of its fixed part, plus the spacing before the folding widget while it is shown.
    const int fixed = lower_->sizeHint().expandedTo(lower_->minimumSizeHint()).height();
    if (folded() || !lower_->layout()) return fixed;
    return fixed - lower_->layout()->spacing();
}

void PaneSplitter::set_lower_height(int height) {
    settle(height);
}

void PaneSplitter::settle(int wished) {
    const int total = sizes().value(0) + sizes().value(1);
    if (!laid_out_ || total <= 0) {
        // Not laid out yet: the heights the rule needs are known after the first resize.
        pending_ = wished;
        return;
    }
    wished_ = wished;
    emit lower_height_changed(place(wished));
}

int PaneSplitter::place(int wished) {
    const int total = sizes().value(0) + sizes().value(1);
    const int fold = folded_height();
    const int spacing = lower_->layout() ? lower_->layout()->spacing() : 0;
    const int unfolded_minimum = fold + spacing + folding_minimum_;
    const bool fold_it = wished >= 0 && wished < fold + (spacing + folding_minimum_) / 2;
    const int height = fold_it ? fold : std::max(wished, unfolded_minimum);
    // The upper pane keeps its smallest height: the lower one gives way, folded for as long as the
    // window has no room for its folding widget at its minimum (which would show it cut).
    const int room = total - widget(0)->minimumSizeHint().height();
    const bool fold_now = fold_it || room < unfolded_minimum;
    const int shown = fold_now ? fold : std::min(height, room);
    settled_fold_ = fold;
    settling_ = true;
    const bool fold_changes = folding_->isHidden() != fold_now;
    if (fold_changes) folding_->setVisible(!fold_now);
    if (sizes().value(1) != shown) setSizes({std::max(0, total - shown), shown});
    settling_ = false;
    if (fold_changes) emit folded_changed(fold_now);
    return height;
}

void PaneSplitter::resizeEvent(QResizeEvent* event) {
    QSplitter::resizeEvent(event);
    laid_out_ = true;
    if (pending_ != NONE) {
        const int wished = pending_;
        pending_ = NONE;
        settle(wished);
        return;
    }
    // The upper pane takes the change; the lower keeps its height while there is room for it.
    if (wished_ != NONE) place(wished_);
}

bool PaneSplitter::event(QEvent* event) {
    const bool handled = QSplitter::event(event);
    // The lower pane's fixed part can change its height after the pane was placed (its widgets
    // polished, a text that wraps): the wished height is placed again so that it comes out as asked.
    if (event->type() == QEvent::LayoutRequest && laid_out_ && wished_ != NONE && !settling_ &&
        folded_height() != settled_fold_)
        place(wished_);
    return handled;
}
