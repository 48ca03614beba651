/*
 * Picks the text by the exception's dynamic type: an AppError returns before `context` can wrap
 * it, while bad_alloc and other exceptions, whose what() is read in the local 8-bit encoding, go
 * through it.
 */
#include "base/error_text.h"

#include "base/errors.h"

#include <new>

QString error_text(const std::exception& error, QString (*context)(const QString& detail)) {
    if (const auto* app = dynamic_cast<const AppError*>(&error)) return app->message();
    const QString detail = dynamic_cast<const std::bad_alloc*>(&error) != nullptr
                               ? QStringLiteral("内存不足。")
                               : QString::fromLocal8Bit(error.what());
    return context ? context(detail) : detail;
}
