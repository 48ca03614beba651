#pragma once

#include "base/errors.h"
#include "base/platform.h"
#include "input/xlsx_package.h"
#include "writers/annotation.h"

#include <QString>

#include <memory>
#include <vector>

class ZipArchive;
class ZipStream;

// The user's own XLSX or XLSM workbook copied into a new package with the result columns added: every
// part is copied as it is (styles, shared strings, comments, defined names, macros, pictures …),
// except the worksheets that are annotated, whose XML is streamed through: each row keeps every byte
// of its own and gets inline-string cells at its end, in the columns after the sheet's last used
// column (cells and merged ranges, found by a first pass over the sheet), and the sheet's used range
// (its dimension) is widened to them. The shared strings stay untouched; nothing is re-created from
// values, so formulas, number formats, merged cells, panes, filters and hidden sheets stay.
//
// Calls come in this order: begin_sheet for some worksheets in workbook order, each followed by its
// rows (add_row, row numbers rising; a row given no texts is copied as it is) and end_sheet; then
// close. Worksheets never begun are copied unchanged. Memory is bounded by a row, whatever the sheet's size.
// Throws AppError with complete messages (the input's faults name its part; the output's the path `shown`),
// Cancelled when `cancel` is seen between rows.
class AnnotatedWorkbook {
public:
    // Opens the workbook at `input` and starts the copy in `out` (open for writing, empty, the
    // caller's).
    AnnotatedWorkbook(const QString& input, platform::File& out, const QString& shown,
                      const CancelFlag* cancel = nullptr);
    ~AnnotatedWorkbook();
    AnnotatedWorkbook(const AnnotatedWorkbook&) = delete;
    AnnotatedWorkbook& operator=(const AnnotatedWorkbook&) = delete;

    // The worksheets in workbook order, chart sheets left out (the cell reader's order).
    const std::vector<XlsxSheet>& sheets() const { return sheets_; }

    // Starts annotating worksheet `index` (of sheets()): the sheets before it that were not begun are
    // copied unchanged first. Fails when the sheet has no room for the columns (its last used column
    // is beyond XFD minus seven).
    void begin_sheet(int index);
    // The first added column of the sheet begun (1-based).
    int first_added_column() const;
    // Appends `texts` (empty ones leave their cell out) at the end of row `row_no`; a row the sheet
    // does not have (a header row 1 the file omits) is inserted in its place.
    void add_row(qint64 row_no, const AnnotationTexts& texts);
    // Copies the rest of the sheet begun; with `cut`, its rows after the last one given cells are
    // left out.
    void end_sheet(bool cut = false);
    // Copies worksheet `index` and those before it that were not begun, unchanged (sheets without a
    // phone column).
    void pass_sheet(int index);
    // Copies every part not yet copied and completes the package. `partial` (a stopped job): the
    // sheet begun ends after its last row given cells, and the worksheets not reached keep everything
    // but their rows.
    void close(bool partial = false);

private:
    class SheetCopy;
    // The pending entry of `part` (names compared without regard to case), taken off the list; empty
    // when it is not pending.
    QString take_pending(const QString& part);
    void copy_member(const QString& part);

    QString shown_;
    const CancelFlag* cancel_;
    std::unique_ptr<ZipArchive> archive_;
    std::unique_ptr<ZipStream> zip_;
    std::vector<XlsxSheet> sheets_;
    QStringList pending_;  // parts not yet copied, in the archive's order
    int next_sheet_ = 0;
    std::unique_ptr<SheetCopy> sheet_;
};
