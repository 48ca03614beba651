#include "base/file_replace.h"

#include <QFile>

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

std::filesystem::path native_path(const QString& path) {
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

}  // namespace

bool replace_file(const QString& from, const QString& to, QString* error) {
    std::error_code ec;
    std::filesystem::rename(native_path(from), native_path(to), ec);
    if (!ec) return true;
    if (error) *error = QString::fromLocal8Bit(ec.message().c_str());
    return false;
}

bool flush_to_disk(QFileDevice& file) {
#ifdef _WIN32
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}
