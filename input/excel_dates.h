#pragma once

// The text form of a spreadsheet's serial day number (which formats show dates: date_format.h).

#include <QString>

// The ISO text of the serial day number `serial`: "YYYY-MM-DD HH:MM:SS", with ".ffffff" when the
// fraction of a second (rounded to milliseconds) is not zero; a value from 0 to below 1 is a time
// of day alone ("HH:MM:SS"). Days count from 1899-12-30 (with the 1900 leap-year quirk below day 60)
// or, with `date1904`, from 1904-01-01. A null text when the date falls outside years 1 to 9999.
QString excel_date_text(double serial, bool date1904);

// The same text written as ASCII into `out` (room for EXCEL_DATE_MAX characters, no terminator);
// returns its length, 0 for a date outside years 1 to 9999. For readers' hot loops.
constexpr int EXCEL_DATE_MAX = 26;
int write_excel_date(double serial, bool date1904, char* out);

// Whether write_excel_date writes a text for `serial` (it falls in years 1 to 9999).
bool is_excel_date(double serial, bool date1904);

// The serial day number (days from 1899-12-30, with the 1900 leap-year quirk) of a date or time in
// the text form above ("YYYY-MM-DD HH:MM:SS[.ffffff]", "YYYY-MM-DD" or "HH:MM:SS[.ffffff]"): the
// inverse of excel_date_text without `date1904`. Not a number (NaN) for any other text.
double excel_serial(const QString& iso);
