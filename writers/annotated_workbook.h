#pragma once

#include "base/errors.h"
#include "base/platform.h"
#include "input/xlsx_package.h"
#include "writers/annotation.h"

#include <QString>

#include <array>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class ZipArchive;
class ZipStream;

// The added texts of one row as a workbook cell stores them (UTF-8, cleaned by xlsx_cell_text).
using CleanTexts = std::array<std::string_view, ANNOTATION_COLUMNS>;

// The user's own XLSX or XLSM workbook copied into a new package with the result columns added: every
// part is copied as it is (styles, shared strings, comments, defined names, macros, pictures …),
// except the calculation chain (a cache that spreadsheet programs make anew; left out with what names
// it, since a stopped copy leaves out cells it lists) and the worksheets that are annotated, whose XML is
// streamed through: each row keeps every byte of its own and gets inline-string cells at its end, in the
// columns after the sheet's last used column (cells and merged ranges, found by a first pass over the sheet),
// and the sheet's used range (its dimension) is widened to them. The shared strings stay untouched; nothing
// is re-created from values, so formulas, number formats, merged cells, panes, filters and hidden sheets
// stay.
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
    // The same with the texts cleaned already.
    void add_clean_row(qint64 row_no, const CleanTexts& texts);
    // Copies the rest of the sheet begun; with `cut`, its rows after the last one given cells are
    // left out.
    void end_sheet(bool cut = false);
    // Copies worksheet `index` and those before it that were not begun, unchanged (sheets without a
    // phone column).
    void pass_sheet(int index);
    // Copies every part not yet copied and completes the package. `partial` (a stopped job): the
    // sheet begun ends after its last row given cells, and the worksheets not reached keep everything
    // but their rows (all of it when they hold a table).
    void close(bool partial = false);

private:
    class SheetCopy;
    // The pending entry of `part` (names compared without regard to case), taken off the list; empty
    // when it is not pending.
    QString take_pending(const QString& part);
    void copy_member(const QString& part);
    // Copies a part that lists the package's parts or relationships without the calculation chain.
    void copy_without_chain(const QString& part);
    // Whether worksheet `part` holds a table (its relationships name one).
    bool holds_tables(const QString& part) const;

    QString shown_;
    const CancelFlag* cancel_;
    std::unique_ptr<ZipArchive> archive_;
    std::unique_ptr<ZipStream> zip_;
    std::vector<XlsxSheet> sheets_;
    QStringList pending_;  // parts not yet copied, in the archive's order
    int next_sheet_ = 0;
    std::unique_ptr<SheetCopy> sheet_;
    std::u16string scratch_;
    std::array<std::string, ANNOTATION_COLUMNS> clean_;
};

// An AnnotatedWorkbook that works on a thread of its own: the calls are queued in order and carried
// out there, so copying the package takes a core beside the job that reads the rows. Opening happens
// at construction (its errors are thrown there); a later error is thrown by the next call, and close
// waits for the whole copy. Memory stays bounded: at most a few batches of rows wait.
class QueuedAnnotatedWorkbook {
public:
    QueuedAnnotatedWorkbook(const QString& input, platform::File& out, const QString& shown);
    // Stops the thread; an unfinished copy stays unfinished.
    ~QueuedAnnotatedWorkbook();
    QueuedAnnotatedWorkbook(const QueuedAnnotatedWorkbook&) = delete;
    QueuedAnnotatedWorkbook& operator=(const QueuedAnnotatedWorkbook&) = delete;

    const std::vector<XlsxSheet>& sheets() const { return book_.sheets(); }
    void begin_sheet(int index) { queue(Command::Begin, index); }
    void pass_sheet(int index) { queue(Command::Pass, index); }
    void add_row(qint64 row_no, const AnnotationTexts& texts);
    void end_sheet() { queue(Command::End, 0); }
    // Completes the copy (AnnotatedWorkbook::close) and waits for it. Throws AppError.
    void close(bool partial = false);

private:
    struct Command {
        enum Kind { Begin, Pass, Row, End, Close, ClosePartial } kind;
        int index;
        qint64 row_no;
        // A row's texts: the i-th is bytes[ends[i], ends[i + 1]) of its batch.
        std::array<std::size_t, ANNOTATION_COLUMNS + 1> ends;
    };
    // Commands and the texts of their rows; batches go back and forth, their buffers kept.
    struct Batch {
        std::vector<Command> commands;
        std::string bytes;
    };
    static constexpr std::size_t BATCH = 2048;

    void queue(Command::Kind kind, int index);
    void hand_over(bool wait_done);
    void run();
    void carry_out(const Command& c, const std::string& bytes);

    AnnotatedWorkbook book_;
    std::unique_ptr<Batch> filling_;
    std::u16string scratch_;
    std::string cell_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Batch>> waiting_;
    std::vector<std::unique_ptr<Batch>> free_;
    bool busy_ = false;
    bool stop_ = false;
    QString error_;
    std::thread thread_;
};
