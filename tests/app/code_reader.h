#pragma once

#include <QImage>
#include <QString>

// What a QR code reader (zbarimg) reads off `image`: the text of its one code, or an empty string
// when it finds none.
QString read_code(const QImage& image);
