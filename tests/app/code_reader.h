#pragma once

#include <QImage>
#include <QString>

// Checks that a QR code reader (zbarimg) reads `expected` off `image`, as its one code. zbarimg is a
// Linux program that a Windows test program under Wine cannot start: there the image and the text it
// must read are left as <n>.png and <n>.txt in the folder $TRELLION_CODE_FOLDER, which the test
// script reads afterwards (and the case is skipped when no folder is given).
void expect_code(const QImage& image, const QString& expected);
