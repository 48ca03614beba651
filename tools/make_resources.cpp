// Draws the program's own icon, committed under resources/:
//   make_resources icon <resources dir>   icon.ico (several sizes) and icons/trellion-<N>.png
#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <vector>

namespace {

// A white location pin on a blue rounded square, in the program's accent colours.
QImage draw_icon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // All shapes below use a 256-unit canvas; at size 16 the factor is 1/16, so the 8-unit margin
    // becomes half a pixel.
    p.scale(size / 256.0, size / 256.0);

    QLinearGradient background(0, 0, 0, 256);
    background.setColorAt(0, QColor(0x3b, 0x82, 0xf6));
    background.setColorAt(1, QColor(0x1d, 0x4e, 0xd8));
    p.setPen(Qt::NoPen);
    p.setBrush(background);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 52, 52);

    // The pin: a circle drawn down to a point.
    QPainterPath pin;
    pin.moveTo(128, 220);
    pin.cubicTo(96, 176, 60, 140, 60, 104);
    // Starts at the circle's leftmost point (60, 104), where the curve before it ended, and sweeps
    // clockwise over the top to (196, 104), where the next curve begins.
    pin.arcTo(QRectF(60, 36, 136, 136), 180, -180);
    pin.cubicTo(196, 140, 160, 176, 128, 220);
    p.setBrush(Qt::white);
    p.drawPath(pin);
    p.setBrush(QColor(0x25, 0x63, 0xeb));
    p.drawEllipse(QPointF(128, 104), 30, 30);
    p.end();
    // Painting used premultiplied alpha; callers get straight alpha.
    return image.convertToFormat(QImage::Format_ARGB32);
}

QByteArray png_bytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An ICO file whose entries are PNG images (read by Windows since Vista and by Qt).
bool write_ico(const QString& path, const std::vector<QImage>& images) {
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setByteOrder(QDataStream::LittleEndian);
    s << quint16(0) << quint16(1) << quint16(images.size());
    std::vector<QByteArray> data;
    // The first picture follows the 6-byte header and one 16-byte directory entry per image: six
    // images put it at 102.
    quint32 offset = 6 + 16 * quint32(images.size());
    for (const QImage& image : images) {
        data.push_back(png_bytes(image));
        const int side = image.width();
        // Width and height have one byte each, so 256 does not fit and is written as 0, which the
        // format reads as 256.
        s << quint8(side >= 256 ? 0 : side) << quint8(side >= 256 ? 0 : side) << quint8(0) << quint8(0)
          << quint16(1) << quint16(32) << quint32(data.back().size()) << offset;
        offset += quint32(data.back().size());
    }
    // The pictures must follow in directory order without gaps, because each offset was summed
    // from the sizes before it.
    for (const QByteArray& bytes : data)
        out.append(bytes);
    QFile file(path);
    // A short write counts as failure too.
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

// Draws every size afresh instead of scaling one picture. The folder `dir` must already exist,
// since icon.ico is written before mkpath runs. The first failure returns 1 and leaves the files
// written so far in place.
int make_icon(const QString& dir) {
    std::vector<QImage> ico;
    for (int size : {16, 24, 32, 48, 64, 256})
        ico.push_back(draw_icon(size));
    if (!write_ico(QDir(dir).filePath(QStringLiteral("icon.ico")), ico)) return 1;
    QDir(dir).mkpath(QStringLiteral("icons"));
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const QString png = QDir(dir).filePath(QStringLiteral("icons/trellion-%1.png").arg(size));
        if (!draw_icon(size).save(png, "PNG")) return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // Qt removes the options it recognises, such as -platform, so the count of three covers only
    // the program name, "icon" and the folder.
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("icon")) return make_icon(args[2]);
    std::fprintf(stderr, "usage: make_resources icon <dir>\n");
    return 2;
}
