/*
 * Forwards to the platform layer; replace_file words errno directly after the failed call, and
 * `error` may be null.
 */
#include "base/file_replace.h"

#include "base/file_error.h"
#include "base/platform.h"

#include <cerrno>

bool replace_file(const QString& from, const QString& to, QString* error) {
    if (platform::replace(from, to)) return true;
    if (error) *error = errno_text(errno);
    return false;
}

bool flush_to_disk(QFileDevice& file) {
    return platform::flush_descriptor(file.handle());
}
