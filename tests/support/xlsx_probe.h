#pragma once

// Reads back the parts of an XLSX workbook that the result writer produces, straight from the
// package (libzip + expat), so that tests compare real cells.

#include <QString>
#include <QStringList>

#include <map>
#include <vector>

struct ProbeCell {
    enum class Type { Blank, Text, Number } type = Type::Blank;
    QString text;  // shared or inline string, _xHHHH_ escapes decoded
    double number = 0;
    int style = 0;  // index into ProbeBook::styles
};

struct ProbeSheet {
    QString name;
    QString pane_top_left;  // topLeftCell of a frozen pane, empty without one
    QString pane_state;
    QString autofilter;
    std::map<int, double> widths;                   // 0-based column -> width
    std::map<int, std::map<int, ProbeCell>> cells;  // 1-based row -> 0-based column -> cell
    bool complete = false;                          // the sheet XML ended with </worksheet>

    // The texts (or number texts) of one row, 12 columns; blanks are empty.
    QStringList row_texts(int row) const;
    int last_row() const { return cells.empty() ? 0 : cells.rbegin()->first; }
};

struct ProbeStyle {
    QString num_format;  // format code ("@", "General")
    bool bold = false;
    QString font_name;
    QString font_color;  // ARGB as written
    QString pattern;
    QString fill_color;  // fgColor ARGB as written
};

struct ProbeBook {
    bool ok = false;  // the package opened and every part parsed
    std::vector<ProbeSheet> sheets;
    std::vector<ProbeStyle> styles;  // cellXfs, in order
};

ProbeBook probe_xlsx(const QString& path);
