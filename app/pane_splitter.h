#pragma once

#include <QSplitter>

// The main window's two panes one above the other: the upper one takes every change of the window's
// height; the lower one keeps the height the user dragged it to. Dragged down far enough, the lower
// pane folds to its fixed part: its folding widget is hidden and only the rest stays in view.
// Dragged up again, the folding widget comes back at no less than its minimum height. The handle
// shows a short grip so that it can be found.
class PaneSplitter : public QSplitter {
    Q_OBJECT
public:
    // `folding` is a widget inside `lower`'s layout; `folding_minimum` the smallest height it is shown
    // at; `gap` the handle's height (the room between the panes).
    PaneSplitter(QWidget* upper, QWidget* lower, QWidget* folding, int folding_minimum, int gap,
                 QWidget* parent = nullptr);

    // The lower pane's height.
    int lower_height() const;
    // Gives the lower pane `height`, folded or unfolded by the drag rule; the upper pane takes the rest.
    // A negative height shows the folding widget at its minimum. Before the splitter is shown and laid
    // out, the height is applied at its first resize.
    void set_lower_height(int height);
    // The lower pane's height when folded: everything but the folding widget.
    int folded_height() const;
    bool folded() const;

signals:
    // After the user (or set_lower_height) changed the lower pane's height.
    void lower_height_changed(int height);
    // The lower pane folded or opened, also by a change of the window's height.
    void folded_changed(bool folded);

protected:
    QSplitterHandle* createHandle() override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Applies the drag rule to a wished height of the lower pane: folded, or at least the height that
    // shows the folding widget at its minimum.
    void settle(int wished);
    // Lays the panes out for a wished height of the lower one; returns the height the wish comes to
    // when the window has room for it.
    int place(int wished);

    QWidget* lower_;
    QWidget* folding_;
    int folding_minimum_;
    // No height asked for.
    static constexpr int NONE = -1000000;
    // The lower pane's height last asked for (kept when the window's height changes), and the folded
    // height it was placed against.
    int wished_ = NONE;
    int settled_fold_ = -1;
    // A height asked for before the first layout.
    int pending_ = NONE;
    bool laid_out_ = false;
    bool settling_ = false;
};
