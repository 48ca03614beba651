#pragma once

#include <QFileDevice>
#include <QString>

// Moves `from` onto `to` in one atomic step, replacing an existing `to`. On failure returns false
// with the system's text in `error`; nothing is changed then.
bool replace_file(const QString& from, const QString& to, QString* error);

// Pushes what was written to `file` (open, Qt buffers already flushed) through to the disk.
bool flush_to_disk(QFileDevice& file);
