#include "app/address_code.h"

#include <qrencode.h>
#include <QUrl>

#include <memory>

namespace {

constexpr int QUIET_ZONE = 4;
constexpr int MIN_MODULE_PIXELS = 2;

struct CodeDeleter {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

QImage address_code(const QString& address, int max_side) {
    if (address.isEmpty()) return QImage();
    const QByteArray text = QUrl(address).toEncoded();
    // Level M survives a smudged or partly covered screen; the whole address is one byte-mode string.
    const std::unique_ptr<QRcode, CodeDeleter> code(
        QRcode_encodeString8bit(text.constData(), 0, QR_ECLEVEL_M));
    if (!code) return QImage();
    const int modules = code->width + 2 * QUIET_ZONE;
    const int scale = max_side / modules;
    if (scale < MIN_MODULE_PIXELS) return QImage();

    QImage image(modules * scale, modules * scale, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QRgb black = qRgb(0, 0, 0);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // The lowest bit of each byte is the module's colour (1 = dark).
            if (!(code->data[y * code->width + x] & 1)) continue;
            for (int py = 0; py < scale; ++py) {
                QRgb* line = reinterpret_cast<QRgb*>(image.scanLine((y + QUIET_ZONE) * scale + py));
                for (int px = 0; px < scale; ++px)
                    line[(x + QUIET_ZONE) * scale + px] = black;
            }
        }
    }
    return image;
}
