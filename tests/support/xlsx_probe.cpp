/*
 * Reads an XLSX file back through libzip and expat into a ProbeBook of styles, sheets and cells.
 * Each part is loaded whole, then walked once by an XmlWalk whose callbacks fill the book. Order
 * matters: shared strings come first because cells refer to them by index, and workbook.xml
 * creates the sheets that the last loop fills. A part that fails to parse does not stop the probe
 * but clears all_ok, so a book that is not ok may still hold partial data.
 */
#include "support/xlsx_probe.h"

#include "base/platform.h"

#include <QFile>

#include <expat.h>
#include <zip.h>

#include <cstring>
#include <functional>

namespace {

// Reads to the very end of the member, because libzip compares the checksum only there. `found`
// becomes true only when the last read returned 0 and the close succeeded; after a read error the
// bytes so far are still returned.
QByteArray read_member(zip_t* archive, const char* name, bool* found) {
    *found = false;
    zip_file_t* file = zip_fopen(archive, name, 0);
    if (file == nullptr) return {};
    QByteArray data;
    char buffer[65536];
    zip_int64_t n;
    while ((n = zip_fread(file, buffer, sizeof buffer)) > 0)
        data.append(buffer, static_cast<int>(n));
    *found = n == 0 && zip_fclose(file) == 0;
    // The close in the line above is skipped after a read error, so this one keeps it to exactly
    // one close.
    if (n != 0) zip_fclose(file);
    return data;
}

// A small callback wrapper around expat: element starts with attributes, ends with collected text.
struct XmlWalk {
    std::function<void(const QString& name, const std::map<QString, QString>& attributes)> start;
    std::function<void(const QString& name, const QString& text)> end;
    // Character data since the latest start tag: exact for a leaf element, while a parent's end
    // sees its last child's text plus whatever followed it.
    QString text;

    bool parse(const QByteArray& xml) {
        XML_Parser parser = XML_ParserCreate("UTF-8");
        XML_SetUserData(parser, this);
        XML_SetElementHandler(
            parser,
            [](void* self, const XML_Char* name, const XML_Char** atts) {
                auto* walk = static_cast<XmlWalk*>(self);
                std::map<QString, QString> attributes;
                for (int i = 0; atts[i] != nullptr; i += 2)
                    attributes[QString::fromUtf8(atts[i])] = QString::fromUtf8(atts[i + 1]);
                walk->text.clear();
                if (walk->start) walk->start(QString::fromUtf8(name), attributes);
            },
            [](void* self, const XML_Char* name) {
                auto* walk = static_cast<XmlWalk*>(self);
                if (walk->end) walk->end(QString::fromUtf8(name), walk->text);
            });
        XML_SetCharacterDataHandler(parser, [](void* self, const XML_Char* s, int len) {
            static_cast<XmlWalk*>(self)->text += QString::fromUtf8(s, len);
        });
        // The final 1 marks the buffer as the whole document, so truncated XML is an error;
        // callbacks have already run for what came before it.
        const bool ok = XML_Parse(parser, xml.constData(), xml.size(), 1) == XML_STATUS_OK;
        XML_ParserFree(parser);
        return ok;
    }
};

// Undoes _xHHHH_ escapes: _x000A_ becomes a line feed. A decoded character is not scanned again,
// so _x005F_x000A_ yields the literal text _x000A_.
QString decode_escapes(const QString& text) {
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_') {
            bool ok = false;
            const uint code = text.mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out += QChar(code);
                i += 6;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// "B12" -> (12, 1)
std::pair<int, int> cell_position(const QString& ref) {
    // Letters are base-26 digits from 1 to 26: AB12 gives 1 * 26 + 2 = 28, so column 27 counted
    // from zero, while the row stays 12. Capitals are expected.
    int column = 0;
    int i = 0;
    while (i < ref.size() && ref[i].isLetter())
        column = column * 26 + (ref[i++].unicode() - 'A' + 1);
    return {ref.mid(i).toInt(), column - 1};
}

}  // namespace

// Gives twelve entries whatever the row holds, with an empty string where there is no cell, so
// that rows of different length line up. Seventeen significant digits tell any two doubles apart,
// which makes 0.1 read 0.10000000000000001.
QStringList ProbeSheet::row_texts(int row) const {
    QStringList texts;
    const auto found = cells.find(row);
    for (int column = 0; column < 12; ++column) {
        QString text;
        if (found != cells.end()) {
            const auto cell = found->second.find(column);
            if (cell != found->second.end()) {
                text = cell->second.type == ProbeCell::Type::Number
                           ? QString::number(cell->second.number, 'g', 17)
                           : cell->second.text;
            }
        }
        texts << text;
    }
    return texts;
}

ProbeBook probe_xlsx(const QString& path) {
    ProbeBook book;
    int error = 0;
    zip_t* archive = zip_open(platform::library_path(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (archive == nullptr) return book;
    bool found = false;
    bool all_ok = true;

    // Shared strings, if the writer used them.
    QStringList shared;
    const QByteArray sst = read_member(archive, "xl/sharedStrings.xml", &found);
    if (found) {
        XmlWalk walk;
        QString current;
        walk.start = [&](const QString& name, const auto&) {
            if (name == "si") current.clear();
        };
        walk.end = [&](const QString& name, const QString& text) {
            // Rich text has one t per run, so the runs are joined until si ends.
            if (name == "t") current += text;
            if (name == "si") shared << decode_escapes(current);
        };
        all_ok &= walk.parse(sst);
    }

    // Styles: number formats, fonts, fills, cell formats.
    {
        // Ids 0 and 49 are built in and need no numFmt element; another id without one ends up
        // with an empty format.
        std::map<int, QString> formats{{0, "General"}, {49, "@"}};
        std::vector<ProbeStyle> fonts, fills;
        std::vector<std::map<QString, QString>> xfs;
        // cellStyleXfs holds xf elements too, but a cell's s attribute counts only those in
        // cellXfs.
        bool in_cell_xfs = false;
        XmlWalk walk;
        walk.start = [&](const QString& name, const std::map<QString, QString>& a) {
            auto get = [&a](const char* key) {
                auto it = a.find(QString::fromLatin1(key));
                return it == a.end() ? QString() : it->second;
            };
            if (name == "numFmt") formats[get("numFmtId").toInt()] = get("formatCode");
            if (name == "font") fonts.emplace_back();
            if (name == "b" && !fonts.empty()) fonts.back().bold = true;
            if (name == "name" && !fonts.empty()) fonts.back().font_name = get("val");
            if (name == "color" && !fonts.empty()) fonts.back().font_color = get("rgb");
            if (name == "fill") fills.emplace_back();
            if (name == "patternFill" && !fills.empty()) fills.back().pattern = get("patternType");
            if (name == "fgColor" && !fills.empty()) fills.back().fill_color = get("rgb");
            if (name == "cellXfs") in_cell_xfs = true;
            if (name == "xf" && in_cell_xfs) xfs.push_back(a);
        };
        walk.end = [&](const QString& name, const QString&) {
            if (name == "cellXfs") in_cell_xfs = false;
        };
        all_ok &= walk.parse(read_member(archive, "xl/styles.xml", &found)) && found;
        for (auto& xf : xfs) {
            ProbeStyle style;
            const auto font = static_cast<std::size_t>(xf[QStringLiteral("fontId")].toInt());
            const auto fill = static_cast<std::size_t>(xf[QStringLiteral("fillId")].toInt());
            // Copying the font replaces the whole style, so the fill fields must be set after it.
            // An absent id reads as 0, and an out-of-range one leaves the defaults.
            if (font < fonts.size()) style = fonts[font];
            if (fill < fills.size()) {
                style.pattern = fills[fill].pattern;
                style.fill_color = fills[fill].fill_color;
            }
            style.num_format = formats[xf[QStringLiteral("numFmtId")].toInt()];
            book.styles.push_back(style);
        }
    }

    // Sheet names in workbook order; the writer names their parts sheet1.xml, sheet2.xml, ….
    {
        XmlWalk walk;
        walk.start = [&](const QString& name, const std::map<QString, QString>& a) {
            if (name == "sheet") {
                book.sheets.emplace_back();
                book.sheets.back().name = a.at(QStringLiteral("name"));
            }
        };
        all_ok &= walk.parse(read_member(archive, "xl/workbook.xml", &found)) && found;
    }

    for (std::size_t i = 0; i < book.sheets.size(); ++i) {
        ProbeSheet& sheet = book.sheets[i];
        const QByteArray member = QByteArray("xl/worksheets/sheet") + QByteArray::number(int(i + 1)) + ".xml";
        const QByteArray xml = read_member(archive, member.constData(), &found);
        all_ok &= found;
        // Judged from the raw text, apart from the parse; white space may follow the closing tag,
        // and a missing member counts as incomplete.
        sheet.complete = xml.trimmed().endsWith("</worksheet>");
        XmlWalk walk;
        ProbeCell cell;
        std::pair<int, int> at;
        QString type;
        walk.start = [&](const QString& name, const std::map<QString, QString>& a) {
            auto get = [&a](const char* key) {
                auto it = a.find(QString::fromLatin1(key));
                return it == a.end() ? QString() : it->second;
            };
            if (name == "pane") {
                sheet.pane_top_left = get("topLeftCell");
                sheet.pane_state = get("state");
            } else if (name == "col") {
                // min and max are inclusive and count from 1: 2 to 4 fills the keys 1, 2 and 3.
                for (int c = get("min").toInt(); c <= get("max").toInt(); ++c)
                    sheet.widths[c - 1] = get("width").toDouble();
            } else if (name == "autoFilter") {
                sheet.autofilter = get("ref");
            } else if (name == "row") {
                // References may be left out: a row follows the one before, a cell the one before.
                at = {get("r").isEmpty() ? at.first + 1 : get("r").toInt(), -1};
            } else if (name == "c") {
                cell = ProbeCell();
                cell.style = get("s").toInt();
                type = get("t");
                at = get("r").isEmpty() ? std::pair<int, int>{at.first, at.second + 1}
                                        : cell_position(get("r"));
                // Stored at the start tag, so that a cell with a style but no value is recorded
                // too.
                sheet.cells[at.first][at.second] = cell;
            }
        };
        // Joins the t elements of one cell; cleared when c ends, or the next inline string would
        // begin with this one's text.
        QString inline_text;
        walk.end = [&](const QString& name, const QString& text) {
            if (name == "t") inline_text += text;
            if (name == "v" || name == "is") {
                ProbeCell& c = sheet.cells[at.first][at.second];
                if (type == "inlineStr") {
                    c.type = ProbeCell::Type::Text;
                    c.text = decode_escapes(inline_text);
                } else if (type == "s") {
                    c.type = ProbeCell::Type::Text;
                    // An index beyond the table gives an empty string rather than a failure.
                    c.text = shared.value(text.toInt());
                } else {
                    c.type = ProbeCell::Type::Number;
                    c.number = text.toDouble();
                }
            }
            if (name == "c") inline_text.clear();
        };
        all_ok &= walk.parse(xml);
    }
    zip_discard(archive);
    // A workbook without sheets counts as a failed read even when each part parsed.
    book.ok = all_ok && !book.sheets.empty();
    return book;
}
