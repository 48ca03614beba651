#pragma once

#include "app/card.h"

class PathEdit;
class QBoxLayout;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPushButton;

// "路径设置": the input and output boxes with their choosers, the sub-folder walk and the kept folder
// structure, which only the walk enables.
class PathCard : public Card {
    Q_OBJECT
public:
    PathCard(const Metrics& metrics, QWidget* parent);

    PathEdit* input_edit = nullptr;
    QPushButton* input_browse = nullptr;
    QCheckBox* recursive = nullptr;
    PathEdit* output_edit = nullptr;
    QPushButton* output_browse = nullptr;
    QCheckBox* preserve = nullptr;

    // "另有粘贴号码 N 行" with its ✕, in the header while pasted lines wait for the jobs.
    QLabel* pasted_label = nullptr;
    QPushButton* pasted_clear = nullptr;
    // "3 个输入" beside the input box while it holds more than one path.
    QLabel* inputs_label = nullptr;

    // The input and the output row, one above the other or side by side (a wide card's, to leave the
    // list more height).
    QBoxLayout* path_rows = nullptr;
    // The least width of the card with its rows one above the other or side by side.
    int least_width(bool side_by_side) const;
    void set_rows_side_by_side(bool side_by_side);

    void show_pasted(int lines);
    // The input box's tooltip lists every path it holds, and the count shows beside it.
    void show_inputs();

signals:
    // An item of the input chooser's menu: files or a folder, in place of the inputs or added to them.
    void choose_files(bool append);
    void choose_folder(bool append);

private:
    // The input box's own tooltip, shown while it holds one path or none.
    QString input_tip_;
    QHBoxLayout* input_row_ = nullptr;
    QHBoxLayout* output_row_ = nullptr;
};
