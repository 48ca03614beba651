#include "base/file_error.h"

#include <system_error>

QString errno_text(int error) {
    return QString::fromStdString(std::generic_category().message(error));
}
