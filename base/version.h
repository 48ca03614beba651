#pragma once

#include <QString>

// What `--version` prints for `program`: its name and release number, then the date and size of the
// built-in prefix database, one per line, ending in a line break.
QString version_text(const QString& program);
