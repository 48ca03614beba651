#pragma once

#include <QString>

// `n` in decimal with "," between groups of three digits: 522410 -> "522,410".
inline QString grouped(qint64 n) {
    QString digits = QString::number(n < 0 ? -static_cast<quint64>(n) : static_cast<quint64>(n));
    for (int i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return n < 0 ? QLatin1Char('-') + digits : digits;
}
