#include "app/style.h"

const char STYLE[] = "";

const char COMPACT_STYLE[] =
    "QPushButton { min-height: 19px; padding: 3px 8px; } "
    "QLineEdit, QComboBox, QSpinBox { min-height: 18px; padding-top: 2px; padding-bottom: 2px; } "
    "QProgressBar { min-height: 18px; }";
