#pragma once

#include "app/card.h"

class PathEdit;
class QCheckBox;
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

signals:
    // An item of the input chooser's menu: files or a folder, in place of the inputs or added to them.
    void choose_files(bool append);
    void choose_folder(bool append);
};
