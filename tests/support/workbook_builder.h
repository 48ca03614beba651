#pragma once

// Builders of XLSX workbooks for the reader tests: exact parts written by libzip, and a zip bomb
// whose deflate stream is assembled from one compressed block repeated.

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

using Parts = std::vector<std::pair<QString, QByteArray>>;

// Writes `parts` as a ZIP archive at `path` (deflated, or stored when `store`).
void write_zip(const QString& path, const Parts& parts, bool store = false);

struct SheetLayout {
    QString name;
    QByteArray body;        // what stands inside <worksheet>, e.g. "<sheetData>…</sheetData>"
    QByteArray state = "";  // "hidden" for a hidden sheet
};

struct WorkbookLayout {
    std::vector<SheetLayout> sheets;
    QByteArray shared_strings;  // the <si> elements, or empty for no table
    QByteArray cell_formats;    // the <xf> elements of <cellXfs>, or empty for no styles part
    QByteArray number_formats;  // the <numFmt> elements of <numFmts>
    QByteArray workbook_pr;     // attributes of <workbookPr>
};

// The parts of a workbook with the usual layout (xl/workbook.xml, xl/worksheets/sheetN.xml, …).
Parts workbook_parts(const WorkbookLayout& book);

// Writes `book` with the first sheet's member damaged after its checksum was taken, as a disk or a
// transfer damages a file: stored, one digit of its text changed; deflated, one bit of its compressed
// data flipped where the stream still inflates to well-formed text with only digits changed. Returns
// the damaged text, which is what a reader that skips the check sees.
QByteArray write_damaged_workbook(const QString& path, const WorkbookLayout& book, bool store);

// A workbook whose only sheet inflates to `inflated_gib` GiB of spaces from a few megabytes; the
// sizes its headers declare are small lies.
void write_zip_bomb(const QString& path, int inflated_gib);
