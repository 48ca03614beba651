#pragma once

#include "lookup/jphn_file.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <utility>

// Builds small JPHN v3 files for tests, with every header field open to tampering.
struct JphnBuilder {
    QVector<std::pair<QString, QString>> cities{{QStringLiteral("北京"), QStringLiteral("北京")}};
    QVector<JphnEntry> entries{{1380013, 0, 1, 0}};
    QByteArray filler;          // bytes between the header and the index (offset grows by their length)
    QByteArray raw_dictionary;  // when not empty, used instead of encoding `cities`

    QByteArray dictionary() const;
    // A consistent file from the fields above.
    QByteArray build() const;
};

// Overwrites the little-endian integer of `width` bytes at `offset`.
void patch_le(QByteArray& bytes, int offset, quint32 value, int width = 4);
