#pragma once

#include <QString>

#include <string>

// UTF-16 (QString) to UTF-8 conversions for the store and the result files, into buffers that the
// caller keeps and reuses, so that nothing is allocated per row once the buffers have grown.

// Appends the UTF-8 form of `size` UTF-16 units at `text` to `out`. A surrogate without its partner
// becomes U+FFFD, so the bytes are always valid UTF-8.
void append_utf8(std::string& out, const QChar* text, int size);
inline void append_utf8(std::string& out, const QString& text) {
    append_utf8(out, text.constData(), text.size());
}

// The longest text a spreadsheet cell holds, in characters (UTF-16 units).
inline constexpr int XLSX_MAX_TEXT = 32767;

// Sets `out` to the UTF-8 form of `text` as an XLSX text cell stores it:
// - the control characters U+0000–U+0008, U+000B, U+000C, U+000E–U+001F are removed (tab, line feed
//   and carriage return stay), and so are U+FFFE and U+FFFF, which XML does not allow either;
// - a surrogate without its partner becomes U+FFFD;
// - the text is cut to its first XLSX_MAX_TEXT characters, never between the two halves of a pair;
// - an underscore that starts a sequence of the form _xHHHH_ is written as _x005F_, since spreadsheet
//   programs read _xHHHH_ as an escaped character; the cut above also keeps the written form within
//   XLSX_MAX_TEXT code points, the limit the workbook library enforces.
// `scratch` is working storage the caller reuses.
void xlsx_cell_text(const QString& text, std::u16string& scratch, std::string& out);
