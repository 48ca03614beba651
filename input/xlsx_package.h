#pragma once

// The structure of an XLSX workbook that the sheet reader needs: the worksheets in workbook order
// with their parts, the date system, which cell formats show dates, and the shared strings.

#include "input/zip_archive.h"

#include <QString>

#include <vector>

// Caps on what one part of a workbook may inflate to.
constexpr qint64 XLSX_PART_BYTES = 64LL << 20;  // relationships, workbook, styles
constexpr qint64 XLSX_SHEET_BYTES = 4LL << 30;  // one worksheet, or the shared strings table, streamed
// What the shared strings table may keep in memory: its texts as read (runs joined, phonetic runs
// left out), in UTF-16 bytes. A program that writes a run at every change of script makes XML many
// times its text, so the cap is on the text, not on the XML.
constexpr qint64 XLSX_SHARED_TEXT_BYTES = 1LL << 30;

struct XlsxSheet {
    QString name;
    QString part;  // the worksheet's entry in the archive
};

// The shared strings, packed into one buffer.
class SharedStrings {
public:
    void add(const QString& s);
    int count() const { return static_cast<int>(ends_.size()); }
    const QChar* data(int i) const { return pool_.constData() + start(i); }
    int size(int i) const { return static_cast<int>(ends_[static_cast<size_t>(i)]) - start(i); }

private:
    int start(int i) const { return i == 0 ? 0 : static_cast<int>(ends_[static_cast<size_t>(i) - 1]); }
    QString pool_;
    std::vector<quint32> ends_;
};

struct XlsxPackage {
    std::vector<XlsxSheet> sheets;  // worksheets only (chart sheets are not), hidden ones included
    bool date1904 = false;
    std::vector<bool> date_styles;  // per cell format (cellXfs index): shows a date or time
    SharedStrings strings;

    bool is_date_style(int index) const {
        return index >= 0 && static_cast<size_t>(index) < date_styles.size() &&
               date_styles[static_cast<size_t>(index)];
    }
};

// The worksheets in workbook order with their parts, hidden ones included, chart sheets left out;
// checks that every worksheet's part is there. Throws AppError for a corrupt or hostile workbook,
// Cancelled when `cancel` is set.
std::vector<XlsxSheet> load_xlsx_sheets(ZipArchive& archive, const CancelFlag* cancel);

// Reads the workbook's structure, styles and shared strings; checks that every worksheet's part is
// there. Throws AppError for a corrupt or hostile workbook, Cancelled when `cancel` is set.
XlsxPackage load_xlsx_package(ZipArchive& archive, const CancelFlag* cancel);

// Decodes the _xHHHH_ escapes of spreadsheet text in place ("_x000D_" is a carriage return).
void decode_xml_escapes(QString& text);
