#pragma once

#include <QString>

// Whether a spreadsheet number format shows a date or a time, so that a number cell in it is a
// date cell.

// Built-in format ids that are dates or times: 14–22, 27–36, 45–47 and 50–58.
bool is_date_format_id(int id);

// A format code is a date or time format when its first section holds y, m, d, h or s outside
// quoted text, escaped characters and [...] (except the elapsed-time brackets [h], [mm], [ss]).
bool is_date_format_code(const QString& code);
