#pragma once

#include <QByteArray>
#include <QString>

// A small, valid JPHN v3 file: one city (province, city) and one index entry for `prefix`, with
// the base carrier `carrier_id`.
QByteArray small_jphn(int prefix = 1380013, const QString& province = QStringLiteral("北京"),
                      const QString& city = QStringLiteral("北京"), int carrier_id = 1);
