#pragma once

#include "base/result_fields.h"
#include "input/cell_reader.h"
#include "input/input_formats.h"
#include "job/job_options.h"

#include <QString>

#include <memory>
#include <vector>

// What the scan job writes its results into. For each input the job calls begin_input, then row for
// every result row in the order produced, end_row after each whole row of the input (for a sink that
// asks for whole rows), and at the end finish_input (as partial when the input was cut short by a
// stop or an error), or abort_input when the job fails. Today's sink is the input's result file
// (ResultFileSink); any other kind of output (the user's own table with columns added, one file per
// province) is one more sink, and the store may become one too.
//
// A sink's errors are AppError with a complete message. One thrown by begin_input or row fails the
// input (its files are then finished as partial); one thrown by finish_input is a failed save, after
// which the job calls abort_input.

// What a sink learns of an input before its rows.
struct SinkInput {
    qint64 id = 0;
    QString path;    // the file as collected, to open it again (empty for the pasted text)
    QString shown;   // the path as the user reads it; "粘贴号码" for the pasted text
    QString stem;    // the input's file name without its last extension; "粘贴号码" for the pasted text
    QString folder;  // the folder its results go to (the output folder and the input's `relative`)
    bool pasted = false;
    // Its row in the table of input formats (its reader, its extension); nullptr for the pasted
    // text and for a file named explicitly whose extension is in no row (read as text).
    const InputFormat* format = nullptr;
};

// One whole row of an input (a text line, a CSV record, a worksheet row): its cell records as the
// cell reader delivered them, in order, and the result rows made of its candidates, in order. Only
// for a sink whose wants_whole_rows() is true.
struct InputRowView {
    const std::vector<CellRecord>& cells;
    const std::vector<ResultRow>& results;
};

// A file a sink saved for an input, and the rows it holds.
struct SavedFile {
    QString path;
    qint64 rows = 0;
};

class ResultSink {
public:
    virtual ~ResultSink() = default;

    // Whether end_row needs the row's cells and result rows; the job gathers them only then.
    virtual bool wants_whole_rows() const { return false; }

    // Opens what the input's results go into (its files' temporaries). Throws AppError.
    virtual void begin_input(const SinkInput& input) = 0;
    // One result row of the current input. Throws AppError.
    virtual void row(const ResultRow& row) = 0;
    // After each whole row of the input when wants_whole_rows(); not for a row cut short by a stop
    // or an error. Throws AppError.
    virtual void end_row(const InputRowView& row) { Q_UNUSED(row) }
    // After begin_input: a line for the job's log when what the input's files keep is not what the
    // user would take for granted (formats left out, another kind of file); empty else.
    virtual QString input_note() const { return QString(); }
    // Whether begin_input succeeded and neither finish_input nor abort_input has followed.
    virtual bool is_open() const = 0;
    // Completes the input's files, with "_部分" when `partial`, and returns them in order of saving.
    // Throws AppError; the job then calls abort_input.
    virtual std::vector<SavedFile> finish_input(bool partial) = 0;
    // Abandons the input's files. Safe in every state.
    virtual void abort_input() noexcept = 0;
    // After abort_input: empty, or a sentence naming a temporary file that could not be removed.
    virtual QString leftover() const { return QString(); }
};

using ResultSinks = std::vector<std::unique_ptr<ResultSink>>;

class AreaCodeTable;

// The sinks of a job with these options: the input's result file, or with 原表加列 the input itself
// with the result columns added (its 区号 from `codes`).
ResultSinks sinks_for(const JobOptions& options, const AreaCodeTable& codes);
