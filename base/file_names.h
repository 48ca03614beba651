#pragma once

#include <QString>

// File names on Linux are bytes, and not every name is UTF-8: a folder unpacked from an archive made
// on Windows holds names in GBK. The toolkit turns names into texts with the locale's codec, which
// loses such a name (every invalid byte becomes the same replacement character), so the file could
// not be opened again. The codec installed here keeps every name whole: valid UTF-8 is decoded as
// usual, and each byte that is not part of one (or belongs to a character of the range U+EF80 to
// U+EFFF) becomes the character U+EF00 + byte, which turns back into that byte. A name thus goes
// from the system to a text and back unchanged, and a path can be stored, compared and opened as
// a text. A typed name with a character of U+EF80 to U+EFFF means those bytes; nobody types them.

// Makes that codec the locale's codec of the process (used for every file name the toolkit passes
// to or gets from the system). Call once at start, before any thread starts; calling again does
// nothing. On Windows, whose names are UTF-16, it does nothing.
void install_file_name_codec();

// The readable form of a path for the log, the result rows and the result file's name: each part of
// the path whose name is not UTF-8 is decoded as GB 18030 when its bytes are valid GB 18030, else its
// bytes that are not UTF-8 are shown as U+FFFD. A path that is UTF-8 comes back unchanged, in the
// system's own separators ("\" on Windows).
QString shown_path(const QString& path);
