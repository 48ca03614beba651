#include "base/file_names.h"

#include <QDir>
#include <QStringList>
#include <QTextCodec>

namespace {

constexpr char16_t ESCAPE_FIRST = 0xEF80;
constexpr char16_t ESCAPE_LAST = 0xEFFF;

bool escaped(QChar c) {
    return c.unicode() >= ESCAPE_FIRST && c.unicode() <= ESCAPE_LAST;
}

// The code point of the UTF-8 sequence at `in`, of at most `left` bytes, and its length; length 0
// when the bytes there are no valid sequence (overlong forms and surrogates included).
int utf8_sequence(const unsigned char* in, int left, char32_t& code) {
    const unsigned char lead = in[0];
    int length = 0;
    char32_t min = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (left < length) return 0;
    for (int i = 1; i < length; ++i) {
        if ((in[i] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (in[i] & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// Whether the `left` bytes at `in` begin a valid UTF-8 sequence that the next bytes may complete.
bool utf8_start(const unsigned char* in, int left) {
    const unsigned char lead = in[0];
    const int length = lead >= 0xF0 && lead <= 0xF4   ? 4
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xC2 && lead <= 0xDF ? 2
                                                      : 0;
    if (length == 0 || left >= length) return false;
    for (int i = 1; i < left; ++i)
        if ((in[i] & 0xC0) != 0x80) return false;
    return true;
}

class FileNameCodec : public QTextCodec {
public:
    QByteArray name() const override { return QByteArrayLiteral("UTF-8 file names"); }
    int mibEnum() const override { return -7089; }

protected:
    // Also a stream decoded piece by piece (the state then carries a character cut between pieces)
    // keeps its bytes; the toolkit's folder listing decodes each name so and passes over a name that
    // would count invalid characters.
    QString convertToUnicode(const char* chars, int length, ConverterState* state) const override {
        QByteArray joined;
        if (state != nullptr && state->remainingChars > 0) {
            for (int i = 0; i < state->remainingChars && i < 3; ++i)
                joined += char(state->state_data[i]);
            joined.append(chars, length);
            state->remainingChars = 0;
            chars = joined.constData();
            length = joined.size();
        }
        const auto* in = reinterpret_cast<const unsigned char*>(chars);
        QString out;
        out.reserve(length);
        for (int i = 0; i < length;) {
            if (in[i] < 0x80) {
                out.append(QChar(in[i++]));
                continue;
            }
            char32_t code = 0;
            const int n = utf8_sequence(in + i, length - i, code);
            if (n > 0 && !(code >= ESCAPE_FIRST && code <= ESCAPE_LAST)) {
                if (code > 0xFFFF) {
                    out.append(QChar::highSurrogate(code));
                    out.append(QChar::lowSurrogate(code));
                } else {
                    out.append(QChar(char16_t(code)));
                }
                i += n;
            } else if (state != nullptr && utf8_start(in + i, length - i)) {
                // The rest of the character comes with the next piece.
                state->remainingChars = length - i;
                for (int k = 0; k < length - i; ++k)
                    state->state_data[k] = in[i + k];
                break;
            } else {
                out.append(QChar(char16_t(0xEF00 + in[i++])));
            }
        }
        return out;
    }

    QByteArray convertFromUnicode(const QChar* in, int length, ConverterState* state) const override {
        bool has_escape = false;
        for (int i = 0; i < length && !has_escape; ++i)
            has_escape = escaped(in[i]);
        // A text without escaped bytes is plain UTF-8, also when it comes piece by piece.
        if (!has_escape)
            return state != nullptr ? utf8()->fromUnicode(in, length, state)
                                    : QString::fromRawData(in, length).toUtf8();
        QByteArray out;
        out.reserve(length);
        int from = 0;  // start of the run of characters that are written as UTF-8
        for (int i = 0; i <= length; ++i) {
            if (i < length && !escaped(in[i])) continue;
            if (i > from) out += QString::fromRawData(in + from, i - from).toUtf8();
            if (i < length) out += char(in[i].unicode() - 0xEF00);
            from = i + 1;
        }
        return out;
    }

private:
    static QTextCodec* utf8() {
        static QTextCodec* const codec = QTextCodec::codecForMib(106);
        return codec;
    }
};

QString shown_part(const QString& part) {
    bool has_escape = false;
    for (const QChar c : part)
        has_escape = has_escape || escaped(c);
    if (!has_escape) return part;
    QByteArray bytes;
    for (const QChar c : part) {
        if (escaped(c)) {
            bytes += char(c.unicode() - 0xEF00);
        } else {
            bytes += QString(c).toUtf8();
        }
    }
    if (QTextCodec* gb18030 = QTextCodec::codecForName("GB18030")) {
        QTextCodec::ConverterState state;
        const QString decoded = gb18030->toUnicode(bytes.constData(), bytes.size(), &state);
        if (state.invalidChars == 0 && state.remainingChars == 0) return decoded;
    }
    QString shown = part;
    for (QChar& c : shown)
        if (escaped(c)) c = QChar::ReplacementCharacter;
    return shown;
}

}  // namespace

void install_file_name_codec() {
#ifdef Q_OS_WIN
    // Names are UTF-16 there, which a text holds whole.
    return;
#endif
    static QTextCodec* const codec = [] {
        // Registered with the toolkit, which owns it from here on.
        auto* made = new FileNameCodec;
        QTextCodec::setCodecForLocale(made);
        return made;
    }();
    Q_UNUSED(codec);
}

QString shown_path(const QString& path) {
    bool has_escape = false;
    for (const QChar c : path)
        has_escape = has_escape || escaped(c);
    // In the system's own separators: on Windows a walked folder's paths come with "/".
    if (!has_escape) return QDir::toNativeSeparators(path);
    QStringList parts = path.split(QLatin1Char('/'));
    for (QString& part : parts)
        part = shown_part(part);
    return QDir::toNativeSeparators(parts.join(QLatin1Char('/')));
}
