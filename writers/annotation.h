#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <vector>

// The result layout "原表加列": each input's result file is the user's own table, every row and cell
// kept in its place, with seven columns added to the right of each sheet's last used column. The
// rules that every form of it (the copied workbook, the CSV, the table made from text lines) shares.

inline constexpr int ANNOTATION_COLUMNS = 7;

// One row's added cells, in the order of the captions.
using AnnotationTexts = std::array<QString, ANNOTATION_COLUMNS>;

// "号码", "省份", "城市", "区号", "运营商", "虚拟运营商 / 业务", "状态".
const AnnotationTexts& annotation_captions();

// The captions that go into a header row whose cells hold `header`: a caption the header already has
// (its trimmed text) gets "（查询）" after it.
AnnotationTexts header_captions(const QStringList& header);

// Throws AppError, naming sheet `sheet`, when the columns added after column `last_column` would pass
// the last column of a worksheet (XFD).
void check_room_for_columns(const QString& sheet, int last_column);

// How many rows of a sheet decide its phone column.
inline constexpr int PHONE_COLUMN_SAMPLE_ROWS = 1000;

// The phone column (1-based) of a sheet from the valid numbers counted per column in its first rows
// (`valid[i]` for column i + 1): the most, the leftmost on a tie; 0 when no column has one.
int choose_phone_column(const std::vector<int>& valid);

// The added cells of one row: the candidates of the row's phone cell, in the order found, joined with
// "；" in each column. A row without a candidate has none (all empty).
class AnnotationRow {
public:
    void add(const AnnotationTexts& candidate);
    void clear();
    bool empty() const { return count_ == 0; }
    const AnnotationTexts& texts() const { return texts_; }

private:
    AnnotationTexts texts_;
    int count_ = 0;
};
