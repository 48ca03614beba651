#pragma once

#include <QString>

#include <exception>

// The text the user sees for a failure. An AppError carries it whole. Any other exception is a
// library's failure: its own text (memory exhaustion named in Chinese), passed through `context` when
// one is given so that the user learns which part failed (`store_failure`, for instance).
QString error_text(const std::exception& error, QString (*context)(const QString& detail) = nullptr);
