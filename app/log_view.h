#pragma once

#include <QTextEdit>

// The log panel: a read-only text box whose view shows whole lines only. The height that no whole
// line fills stays empty above the lines, so that following the newest line never cuts the first
// one through its characters.
class LogView : public QTextEdit {
    Q_OBJECT
public:
    explicit LogView(QWidget* parent = nullptr);

    // The height of one line of the log.
    int line_height() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit_whole_lines();
};
