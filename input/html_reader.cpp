/*
 * Turns the tables of an HTML page into rows of cell texts laid out on a spreadsheet grid. The
 * page's bytes are first brought to UTF-8, then their nesting depth is checked, and only then does
 * gumbo build the tree from which the tables are collected, nested ones included. A grid made for
 * each table hands out its rows strictly in order, since row spans carry over from one row to the
 * next. One entry point returns all tables at once; the other gives a reader that passes on one
 * non-empty cell per pull. A refused page ends in an AppError.
 */
#include "input/html_reader.h"

#include "input/reader_support.h"

#include <gumbo.h>

#include <QFile>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int MAX_COLUMNS = 16384;  // column XFD, as in a workbook
// The limits HTML itself puts on spans.
constexpr int MAX_COLSPAN = 1000;
constexpr int MAX_ROWSPAN = 65534;
// Grid positions a page may make its reader walk (spans that cover many rows of many columns).
constexpr qint64 MAX_GRID_STEPS = 1ll << 26;
// Bytes at the start of a page where its <meta> charset is looked for.
constexpr int META_SAMPLE_BYTES = 4096;
// Bytes handed to the decoder per call. It must be longer than one character in any encoding, or
// the loop in page_utf8 could stop advancing.
constexpr qint64 DECODE_CHUNK = 1 << 20;

// Goes before each message given to refuse; the encoding errors in page_utf8 are thrown without
// it.
const QString HTML_NOT_READABLE = QStringLiteral("无法按网页表格读取该文件：");

[[noreturn]] void refuse(const QString& reason) {
    throw AppError(HTML_NOT_READABLE + reason);
}

[[noreturn]] void refuse_too_large() {
    // The shift turns bytes into whole megabytes: 104857600 >> 20 is 100.
    refuse(QStringLiteral("网页超过 %1 MB；请用 Excel 或 WPS 打开后另存为 .xlsx 再试。")
               .arg(MAX_HTML_BYTES >> 20));
}

// --- the parser's memory ---------------------------------------------------------------------------
// Every block the parser takes is linked into one list, so that the whole tree is freed in one loop:
// the parser's own freeing of a tree recurses once per level, which a deep page would overflow.
class ParserMemory {
public:
    ParserMemory() = default;
    // A copy would free the same blocks a second time.
    ParserMemory(const ParserMemory&) = delete;
    ParserMemory& operator=(const ParserMemory&) = delete;
    ~ParserMemory() {
        while (head_) {
            // The link is read before the block that holds it is freed.
            Block* next = head_->next;
            std::free(head_);
            head_ = next;
        }
    }

    // The parser takes plain function pointers plus one user pointer, so `self` carries the
    // ParserMemory that Page sets as userdata.
    static void* allocate(void* self, size_t size) { return static_cast<ParserMemory*>(self)->take(size); }
    static void release(void* self, void* pointer) { static_cast<ParserMemory*>(self)->give(pointer); }

private:
    // The header sits directly before the memory handed to the parser; its alignment keeps the
    // address after it fit for any ordinary type.
    struct alignas(std::max_align_t) Block {
        Block* prev;
        Block* next;
    };

    void* take(size_t size) {
        auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + size));
        // Thrown before the block is linked, so the list stays whole and its destructor frees what
        // was taken earlier.
        if (!block) throw std::bad_alloc();
        block->prev = nullptr;
        block->next = head_;
        if (head_) head_->prev = block;
        head_ = block;
        return block + 1;
    }

    // Takes only pointers that came from take, since it steps back over the header to find the
    // block. The back link lets it unlink a block without walking the list.
    void give(void* pointer) {
        if (!pointer) return;
        Block* block = static_cast<Block*>(pointer) - 1;
        // A block with no predecessor is the head of the list, so the head moves on instead.
        if (block->prev)
            block->prev->next = block->next;
        else
            head_ = block->next;
        if (block->next) block->next->prev = block->prev;
        std::free(block);
    }

    Block* head_ = nullptr;
};

// --- the page's text ----------------------------------------------------------------------------------
enum class PageEncoding { Known, Latin1, Unknown };

// Changes ASCII letters only, whatever the locale; bytes from 0x80 up stay as they are.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// The charset label of the first <meta> that names one in the first bytes, lower case; empty if none.
QByteArray meta_charset(const QByteArray& bytes) {
    // A copy, so that lowering the case leaves the page itself untouched.
    QByteArray head = bytes.left(META_SAMPLE_BYTES);
    for (char& c : head)
        c = lower(c);
    int at = 0;
    while ((at = head.indexOf("<meta", at)) >= 0) {
        const int end = head.indexOf('>', at);
        // With no ">" in the sample, the tag runs to the end of the sample.
        const QByteArray tag = head.mid(at, end < 0 ? -1 : end - at);
        // Moves past "<meta" before any `continue`, or the next search would find the same tag for
        // ever.
        at += 5;
        int c = tag.indexOf("charset");
        if (c < 0) continue;
        c += 7;
        // Passes over the equals sign, blanks and an opening quote, so both charset="GBK" and
        // content="text/html; charset=GB2312" work; they give "gbk" and "gb2312".
        while (c < tag.size() && (tag[c] == ' ' || tag[c] == '=' || tag[c] == '"' || tag[c] == '\''))
            ++c;
        int e = c;
        while (e < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[e])) || tag[e] == '-' ||
                                  tag[e] == '_' || tag[e] == '.' || tag[e] == ':'))
            ++e;
        // An empty label does not end the search; a later <meta> may still name one.
        if (e > c) return tag.mid(c, e - c);
    }
    return {};
}

// Expects a lower-case label and sets `encoding` only when it returns Known. Latin1 leaves it
// alone because the caller converts such a page itself.
PageEncoding encoding_of_label(const QByteArray& label, Encoding& encoding) {
    static const char* const utf8[] = {"utf-8", "utf8", "unicode-1-1-utf-8",
                                       // A page whose <meta> could be read as ASCII is not UTF-16.
                                       "utf-16", "utf-16le", "utf-16be", "unicode"};
    static const char* const chinese[] = {"gb2312",  "gbk",         "gb18030",    "x-gbk",
                                          "cp936",   "windows-936", "euc-cn",     "csgb2312",
                                          "chinese", "iso-ir-58",   "gb_2312-80", "csiso58gb231280",
                                          "gb_2312", "x-euc-cn",    "ms936"};
    static const char* const latin[] = {"iso-8859-1", "latin1", "l1",       "windows-1252",
                                        "cp1252",     "ascii",  "us-ascii", "iso8859-1"};
    for (const char* name : utf8)
        if (label == name) return encoding = Encoding::Utf8, PageEncoding::Known;
    for (const char* name : chinese)
        if (label == name) return encoding = Encoding::Gb18030, PageEncoding::Known;
    for (const char* name : latin)
        if (label == name) return PageEncoding::Latin1;
    // A label in none of the lists, such as "big5", is handled like a page that names no charset.
    return PageEncoding::Unknown;
}

// The page as UTF-8, the only form the parser reads.
QByteArray page_utf8(const QByteArray& bytes, Encoding chosen) {
    Encoding encoding = Encoding::Auto;
    // Tested before UTF-16, because the little-endian UTF-32 mark begins with the UTF-16 one (FF
    // FE). The lengths are given because a plain C string would end at the first zero byte.
    if (bytes.startsWith(QByteArray("\xFF\xFE\x00\x00", 4)) ||
        bytes.startsWith(QByteArray("\x00\x00\xFE\xFF", 4)))
        encoding = Encoding::Utf32;
    else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        encoding = Encoding::Utf16;
    else if (bytes.startsWith("\xEF\xBB\xBF"))
        encoding = Encoding::Utf8Sig;
    else {
        // The page's own word comes before the job's encoding choice, which is meant for its text files.
        const QByteArray label = meta_charset(bytes);
        // `encoding` still holds Auto unless the label is Known.
        const PageEncoding declared =
            label.isEmpty() ? PageEncoding::Unknown : encoding_of_label(label, encoding);
        if (declared == PageEncoding::Latin1) return QString::fromLatin1(bytes).toUtf8();
        // Without a usable label the job's choice decides; with Auto, the UTF-8 test comes before
        // the GB18030 test, and a page that passes neither is refused.
        if (declared == PageEncoding::Unknown) {
            if (chosen != Encoding::Auto)
                encoding = chosen;
            else if (is_utf8_sample(bytes.constData(), static_cast<size_t>(bytes.size())))
                encoding = Encoding::Utf8;
            else if (is_gb18030_sample(bytes.constData(), static_cast<size_t>(bytes.size())))
                encoding = Encoding::Gb18030;
            else
                throw AppError(QStringLiteral("无法识别文字编码，请在“编码”中指定正确编码。"));
        }
    }
    // A UTF-8 page goes through the decoder too, but only to have its errors found; its own bytes
    // are returned, so nothing is collected in `out`.
    const bool utf8 = encoding == Encoding::Utf8 || encoding == Encoding::Utf8Sig;
    const std::unique_ptr<TextDecoder> decoder = TextDecoder::create(encoding);
    QByteArray out;
    // A two-byte Chinese character takes three bytes in UTF-8, hence half as much again.
    if (!utf8) out.reserve(bytes.size() + bytes.size() / 2);
    QString chunk;
    const qint64 size = bytes.size();
    // The loop has its exit in the middle, so an empty page still makes one pass, with length 0
    // and `last` set.
    for (qint64 at = 0;;) {
        const qint64 length = std::min(DECODE_CHUNK, size - at);
        const bool last = at + length >= size;
        chunk.clear();
        // An incomplete character at the end of a chunk is handed in again with the next one.
        const size_t used =
            decoder->decode(bytes.constData() + at, static_cast<size_t>(length), last, at, chunk);
        if (!decoder->error().isEmpty()) throw AppError(decoder->error());
        if (!utf8) out.append(chunk.toUtf8());
        if (last) break;
        // Advances by what was decoded, not by `length`, so a character cut at the chunk's end is
        // read again whole.
        at += static_cast<qint64>(used);
    }
    // The mark is tested again because Utf8Sig may also come from the job's choice, for a page
    // that does not start with one.
    if (utf8) return encoding == Encoding::Utf8Sig && bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    return out;
}

// --- the depth of the page, before it is parsed ---------------------------------------------------------
// The parser's work for each tag grows with the number of open elements, so a page of a million nested
// elements would take hours. This count of open elements follows the tags as written and closes them as
// an HTML parser does where a page leaves out end tags that may be left out (cells, rows, list items,
// paragraphs); it never closes an element on an end tag that the parser would ignore, so the parser's
// own depth stays within a small multiple of it.
class DepthCheck {
public:
    // Jumps from one "<" to the next and never reads past `end`; once p reaches `end` the search
    // length is 0, which ends the loop. A "<" before anything but a letter, "!", "?" or "/" is
    // plain text, and the search goes on right behind it.
    void run(const QByteArray& page) {
        const char* p = page.constData();
        const char* const end = p + page.size();
        while ((p = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p))))) {
            ++p;
            if (p >= end) break;
            if (*p == '!') {
                p = skip_markup_declaration(p, end);
            } else if (*p == '?') {
                p = skip_to(p, end, '>');
            } else if (*p == '/') {
                const char* name = p + 1;
                if (name < end && std::isalpha(static_cast<unsigned char>(*name))) {
                    // read_name leaves the name in name_, which the calls after it work on.
                    p = read_name(name, end);
                    close_tag(name_);
                    p = skip_to(p, end, '>');
                }
            } else if (std::isalpha(static_cast<unsigned char>(*p))) {
                p = read_name(p, end);
                bool self_closing = false;
                p = skip_attributes(p, end, self_closing);
                open_tag(self_closing);
                // Has to follow open_tag, because skip_raw_text takes off the element that
                // open_tag has just pushed.
                if (raw_text()) p = skip_raw_text(p, end);
            }
        }
    }

private:
    // Returns the position after the next `c`, or `end` when there is none.
    static const char* skip_to(const char* p, const char* end, char c) {
        const void* at = std::memchr(p, c, static_cast<size_t>(end - p));
        return at ? static_cast<const char*>(at) + 1 : end;
    }

    // Starts at the "!". A comment runs to "-->", so tags and ">" inside it do not count; other
    // declarations, such as a doctype, run to the next ">".
    static const char* skip_markup_declaration(const char* p, const char* end) {
        if (end - p >= 3 && p[1] == '-' && p[2] == '-') {
            for (const char* q = p + 3; q + 2 < end; ++q) {
                q = static_cast<const char*>(std::memchr(q, '-', static_cast<size_t>(end - q)));
                if (!q || q + 2 >= end) return end;
                // After a miss the search moves on by one byte only, so that "--->" is found from
                // its second dash.
                if (q[1] == '-' && q[2] == '>') return q + 3;
            }
            return end;
        }
        return skip_to(p, end, '>');
    }

    const char* read_name(const char* p, const char* end) {
        name_.clear();
        while (p < end && !std::isspace(static_cast<unsigned char>(*p)) && *p != '/' && *p != '>') {
            // Keeps 16 characters at most, which is enough for the names compared here (the
            // longest is "blockquote"), while p still passes the whole name.
            if (name_.size() < 16) name_.push_back(lower(*p));
            ++p;
        }
        return p;
    }

    // Finds the ">" that really ends the tag: in <td title="a>b"> the first one is inside a quoted
    // value and is passed over. `self_closing` is set when the last character before that ">" is a
    // slash.
    static const char* skip_attributes(const char* p, const char* end, bool& self_closing) {
        char quote = 0;
        char before = 0;  // the last character outside a quoted value that is not white space
        for (; p < end; ++p) {
            const char c = *p;
            if (quote) {
                if (c == quote) quote = 0;
            } else if ((c == '"' || c == '\'') && before == '=') {
                // A quote opens a value only after "=", as the tokenizer reads it.
                quote = c;
            } else if (c == '>') {
                self_closing = before == '/';
                return p + 1;
            } else if (!std::isspace(static_cast<unsigned char>(c))) {
                before = c;
            }
        }
        return end;
    }

    // The content of these elements is text, so a "<td>" inside a script string must not count as
    // an open element. Within SVG or MathML the names have no such meaning.
    bool raw_text() const {
        static const char* const names[] = {"script", "style",   "textarea", "title",   "xmp",
                                            "iframe", "noembed", "noframes", "noscript"};
        return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return name_ == n; }) &&
               foreign_ == 0;
    }

    // After a raw-text element's start tag: past its end tag (the stack keeps the element closed).
    const char* skip_raw_text(const char* p, const char* end) {
        const std::string closing = "</" + name_;
        // The top of the stack is sure to be this element: open_tag returns early only for names
        // that are not raw text, or inside SVG and MathML, where raw_text is false.
        stack_.pop_back();
        while (p < end) {
            p = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
            if (!p) return end;
            if (end - p >= static_cast<std::ptrdiff_t>(closing.size())) {
                bool same = true;
                // `closing` is already lower case, so only the page's side needs lowering.
                for (size_t i = 0; i < closing.size() && same; ++i)
                    same = lower(p[i]) == closing[i];
                if (same) return skip_to(p, end, '>');
            }
            ++p;
        }
        return end;
    }

    static bool is_in(const std::string& name, std::initializer_list<const char*> names) {
        return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
    }

    // The elements an end tag may close on its way to its own element, as close_tag does.
    static bool optional_end(const std::string& name) {
        return is_in(name, {"td", "th", "tr", "tbody", "thead", "tfoot", "p", "li", "dt", "dd", "option",
                            "optgroup", "colgroup", "caption", "rb", "rt", "rp", "rtc"});
    }

    // Closes the nearest open element of `names` met before any of `stops`, with everything above it.
    void close_open(std::initializer_list<const char*> names, std::initializer_list<const char*> stops) {
        for (size_t i = stack_.size(); i-- > 0;) {
            if (is_in(stack_[i], names)) {
                stack_.resize(i);
                return;
            }
            // A stop keeps the search inside the nearest table or list, so a cell of a nested
            // table does not close the cell around it.
            if (is_in(stack_[i], stops)) return;
        }
    }

    void open_tag(bool self_closing) {
        // Void elements never hold content, and html, head and body add only a few levels in all,
        // so none of them is counted.
        if (is_in(name_, {"area",    "base",  "br",    "col",    "embed", "hr",  "img",    "input",
                          "link",    "meta",  "param", "source", "track", "wbr", "keygen", "basefont",
                          "bgsound", "frame", "image", "html",   "head",  "body"}))
            return;
        // In SVG and MathML "/>" closes the element; in HTML it does not.
        if (self_closing && foreign_ > 0) return;
        // For <tr><td>a<td>b the second <td> drops the first from the stack before being pushed,
        // so a row of any length stays at the same depth.
        if (name_ == "td" || name_ == "th") close_open({"td", "th"}, {"table", "tr"});
        if (name_ == "tr") close_open({"tr"}, {"table", "tbody", "thead", "tfoot"});
        if (name_ == "tbody" || name_ == "thead" || name_ == "tfoot")
            close_open({"tbody", "thead", "tfoot"}, {"table"});
        if (name_ == "li") close_open({"li"}, {"ul", "ol", "table"});
        if (name_ == "dt" || name_ == "dd") close_open({"dt", "dd"}, {"dl", "table"});
        if (name_ == "option" || name_ == "optgroup") close_open({"option"}, {"select", "optgroup", "table"});
        // These elements end an open paragraph, but not one outside the current cell, caption,
        // button or table.
        if (is_in(name_, {"p",       "div",     "table",    "ul",     "ol",     "dl",  "h1",
                          "h2",      "h3",      "h4",       "h5",     "h6",     "pre", "blockquote",
                          "form",    "section", "article",  "header", "footer", "nav", "aside",
                          "address", "center",  "fieldset", "figure", "main",   "hr"}))
            close_open({"p"}, {"table", "td", "th", "button", "caption"});
        if (name_ == "svg" || name_ == "math") ++foreign_;
        stack_.push_back(name_);
        // Checked after the push, so a depth of exactly MAX_HTML_DEPTH is still accepted.
        if (static_cast<int>(stack_.size()) > MAX_HTML_DEPTH)
            refuse(QStringLiteral("网页的元素嵌套超过 %1 层。").arg(MAX_HTML_DEPTH));
    }

    // Looks from the top for the element to close and gives up at the first one whose end tag is
    // required. With table, tr, td open, </table> closes all three; with div, span open, </div>
    // changes nothing and both stay counted.
    void close_tag(const std::string& name) {
        for (size_t i = stack_.size(); i-- > 0;) {
            if (stack_[i] == name) {
                for (size_t j = i; j < stack_.size(); ++j)
                    if (stack_[j] == "svg" || stack_[j] == "math") --foreign_;
                stack_.resize(i);
                return;
            }
            if (!optional_end(stack_[i])) return;
        }
    }

    std::string name_;
    std::vector<std::string> stack_;
    // Raised by open_tag for svg and math, lowered by close_tag. Above zero, "/>" closes an
    // element and raw-text names are ordinary ones.
    int foreign_ = 0;
};

// --- the tree ------------------------------------------------------------------------------------------
bool is_element(const GumboNode* node, GumboTag tag) {
    return node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == tag &&
           node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML;
}

// Only for nodes that has_children accepts; for a text node this would read the wrong member of
// the union.
const GumboVector& children_of(const GumboNode* node) {
    return node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
}

bool has_children(const GumboNode* node) {
    return node->type == GUMBO_NODE_DOCUMENT || node->type == GUMBO_NODE_ELEMENT ||
           node->type == GUMBO_NODE_TEMPLATE;
}

const GumboNode* child(const GumboNode* node, unsigned i) {
    return static_cast<const GumboNode*>(children_of(node).data[i]);
}

// A span attribute as HTML reads it: leading digits, else `fallback`; at most `most`.
int span_of(const GumboNode* cell, const char* name, int fallback, int zero, int most) {
    const GumboAttribute* attribute = gumbo_get_attribute(&cell->v.element.attributes, name);
    if (!attribute) return fallback;
    const char* p = attribute->value;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f')
        ++p;
    // A leading plus sign is accepted; a minus sign, like any other non-digit, gives `fallback`.
    if (*p == '+') ++p;
    if (*p < '0' || *p > '9') return fallback;
    long value = 0;
    // Limited after each digit, so a long number cannot overflow: "5000" with a limit of 1000 goes
    // 5, 50, 500, 1000.
    for (; *p >= '0' && *p <= '9'; ++p)
        value = std::min<long>(value * 10 + (*p - '0'), most);
    // What a written 0 means is up to the caller: one column for colspan, MAX_ROWSPAN for rowspan,
    // which reaches to the end of the row group.
    if (value == 0) return zero;
    return static_cast<int>(value);
}

// The elements whose start and end put a line break into a cell's text.
bool is_block(GumboTag tag) {
    switch (tag) {
        case GUMBO_TAG_ADDRESS:
        case GUMBO_TAG_ARTICLE:
        case GUMBO_TAG_ASIDE:
        case GUMBO_TAG_BLOCKQUOTE:
        case GUMBO_TAG_CENTER:
        case GUMBO_TAG_DD:
        case GUMBO_TAG_DETAILS:
        case GUMBO_TAG_DIR:
        case GUMBO_TAG_DIV:
        case GUMBO_TAG_DL:
        case GUMBO_TAG_DT:
        case GUMBO_TAG_FIELDSET:
        case GUMBO_TAG_FIGCAPTION:
        case GUMBO_TAG_FIGURE:
        case GUMBO_TAG_FOOTER:
        case GUMBO_TAG_FORM:
        case GUMBO_TAG_H1:
        case GUMBO_TAG_H2:
        case GUMBO_TAG_H3:
        case GUMBO_TAG_H4:
        case GUMBO_TAG_H5:
        case GUMBO_TAG_H6:
        case GUMBO_TAG_HEADER:
        case GUMBO_TAG_HGROUP:
        case GUMBO_TAG_HR:
        case GUMBO_TAG_LI:
        case GUMBO_TAG_MAIN:
        case GUMBO_TAG_MENU:
        case GUMBO_TAG_NAV:
        case GUMBO_TAG_OL:
        case GUMBO_TAG_P:
        case GUMBO_TAG_PRE:
        case GUMBO_TAG_SECTION:
        case GUMBO_TAG_SUMMARY:
        case GUMBO_TAG_UL:
        case GUMBO_TAG_TABLE:
        case GUMBO_TAG_TR:
        case GUMBO_TAG_TD:
        case GUMBO_TAG_TH:
        case GUMBO_TAG_CAPTION:
        case GUMBO_TAG_OPTION:
            return true;
        default:
            return false;
    }
}

// Builds a cell's text as a spreadsheet program shows it: runs of white space (no-break spaces too)
// become one space, <br> a line break, a block element its own line; nothing at either end.
class CellText {
public:
    // White space and breaks are only noted here and written when the next visible character
    // arrives, which is why none appears at either end. A break wins over a space: "a <br><br> b"
    // becomes "a", two line breaks, "b".
    void text(const char* utf8) {
        const QString part = QString::fromUtf8(utf8);
        for (const QChar c : part) {
            const ushort u = c.unicode();
            if (u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f' || u == 0xA0) {
                space_ = true;
                continue;
            }
            if (!out_.isEmpty()) {
                if (breaks_ > 0)
                    out_.append(QString(breaks_, QLatin1Char('\n')));
                else if (space_)
                    out_.append(QLatin1Char(' '));
            }
            // Cleared even when nothing was written, which drops what stood before the first
            // visible character.
            breaks_ = 0;
            space_ = false;
            out_.append(c);
        }
    }
    void line_break() { ++breaks_; }
    // Edges that meet, as in </div><div>, make one break, and an edge after a <br> adds none.
    void block_edge() { breaks_ = std::max(breaks_, 1); }
    // Pending breaks and spaces are dropped, not written.
    QString take() {
        breaks_ = 0;
        space_ = false;
        return std::move(out_);
    }

private:
    QString out_;
    int breaks_ = 0;
    bool space_ = false;
};

// Walks the cell's subtree in document order with a stack of its own rather than by recursion, so
// a deep page cannot exhaust the call stack. Each step remembers which child comes next.
QString cell_text(const GumboNode* cell) {
    CellText text;
    struct Step {
        const GumboNode* node;
        unsigned next;
    };
    std::vector<Step> stack{{cell, 0}};
    while (!stack.empty()) {
        Step& step = stack.back();
        const GumboVector& children = children_of(step.node);
        if (step.next >= children.length) {
            // All children are done, so a block element's closing edge is due; the cell itself
            // gets none.
            if (step.node != cell && step.node->type == GUMBO_NODE_ELEMENT &&
                is_block(step.node->v.element.tag))
                text.block_edge();
            stack.pop_back();
            continue;
        }
        const GumboNode* node = static_cast<const GumboNode*>(children.data[step.next++]);
        switch (node->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_CDATA:
            case GUMBO_NODE_WHITESPACE:
                text.text(node->v.text.text);
                break;
            case GUMBO_NODE_ELEMENT: {
                const GumboTag tag = node->v.element.tag;
                if (tag == GUMBO_TAG_BR) {
                    text.line_break();
                } else if (tag == GUMBO_TAG_TABLE) {
                    // A nested table is a sheet of its own; its numbers are not counted twice.
                    text.block_edge();
                } else if (tag != GUMBO_TAG_SCRIPT && tag != GUMBO_TAG_STYLE && tag != GUMBO_TAG_TEMPLATE) {
                    if (is_block(tag)) text.block_edge();
                    // The push may move the stack's contents, so `step` must not be used after it.
                    stack.push_back({node, 0});
                }
                break;
            }
            // Comments and template nodes add nothing to the text.
            default:
                break;
        }
    }
    return text.take();
}

// A parsed page and its tables in document order.
class Page {
public:
    // The order matters: size first, then the conversion, then the depth, because the parser must
    // not be given a page that DepthCheck would refuse. If a step throws, the members already
    // built are still destroyed, and with them the parser's blocks.
    explicit Page(const QByteArray& bytes, Encoding chosen) {
        if (bytes.size() > MAX_HTML_BYTES) refuse_too_large();
        // Kept as a member because the tree holds pointers into the text it was parsed from.
        utf8_ = page_utf8(bytes, chosen);
        DepthCheck().run(utf8_);
        GumboOptions options = kGumboDefaultOptions;
        options.allocator = &ParserMemory::allocate;
        options.deallocator = &ParserMemory::release;
        options.userdata = &memory_;
        // Parse errors are not recorded, as nothing here reads them.
        options.max_errors = 0;
        output_ = gumbo_parse_with_options(&options, utf8_.constData(), static_cast<size_t>(utf8_.size()));
        collect_tables();
        // Past this line tables() is never empty, which next_row relies on when it divides by the
        // number of tables.
        if (tables_.empty()) refuse(QStringLiteral("网页中没有表格。"));
    }
    // The tree goes with the parser's memory, in one loop.
    ~Page() = default;

    const std::vector<const GumboNode*>& tables() const { return tables_; }

private:
    // Visits each parent before its children, so an outer table comes before the tables nested in
    // it.
    void collect_tables() {
        std::vector<std::pair<const GumboNode*, unsigned>> stack{{output_->document, 0}};
        while (!stack.empty()) {
            auto& [node, next] = stack.back();
            if (next >= children_of(node).length) {
                stack.pop_back();
                continue;
            }
            // `next` is moved on before emplace_back below, which may leave both references
            // dangling.
            const GumboNode* c = child(node, next++);
            // A template's content is not part of the page.
            if (!has_children(c) || c->type == GUMBO_NODE_TEMPLATE || is_element(c, GUMBO_TAG_TEMPLATE))
                continue;
            if (is_element(c, GUMBO_TAG_TABLE)) tables_.push_back(c);
            // Tables are entered as well, which is how nested ones are found.
            stack.emplace_back(c, 0);
        }
    }

    ParserMemory memory_;  // declared first: freed last
    QByteArray utf8_;
    GumboOutput* output_ = nullptr;
    std::vector<const GumboNode*> tables_;
};

// One table's rows and the positions its spans cover, row by row.
class TableGrid {
public:
    // Takes only rows that are direct children of the table or of its row groups; rows of a nested
    // table lie deeper and belong to that table's own grid.
    explicit TableGrid(const GumboNode* table) {
        const GumboVector& parts = table->v.element.children;
        for (unsigned i = 0; i < parts.length; ++i) {
            const GumboNode* part = static_cast<const GumboNode*>(parts.data[i]);
            if (is_element(part, GUMBO_TAG_TR)) {
                rows_.push_back({part, rows_.empty()});
            } else if (is_element(part, GUMBO_TAG_TBODY) || is_element(part, GUMBO_TAG_THEAD) ||
                       is_element(part, GUMBO_TAG_TFOOT)) {
                // Row spans end with their row group.
                bool first = true;
                const GumboVector& rows = part->v.element.children;
                for (unsigned j = 0; j < rows.length; ++j) {
                    const GumboNode* row = static_cast<const GumboNode*>(rows.data[j]);
                    if (!is_element(row, GUMBO_TAG_TR)) continue;
                    rows_.push_back({row, first});
                    first = false;
                }
            }
        }
    }

    size_t row_count() const { return rows_.size(); }

    // The cells of row `index` (rows are taken in order), from column 1 to its last cell.
    void row(size_t index, HtmlRow& cells, qint64& steps) {
        const Row& row = rows_[index];
        // A span from the previous row group does not reach into this one.
        if (row.group_start) covered_until_.clear();
        cells.clear();
        const auto current = static_cast<qint64>(index);
        int column = 0;
        const GumboVector& children = row.node->v.element.children;
        for (unsigned i = 0; i < children.length; ++i) {
            const GumboNode* cell = static_cast<const GumboNode*>(children.data[i]);
            if (!is_element(cell, GUMBO_TAG_TD) && !is_element(cell, GUMBO_TAG_TH)) continue;
            const int start = column;
            // Passes over columns still held by a span from above. If row 0 starts with a cell of
            // rowspan 2, covered_until_[0] is 1, so the first cell of row 1 lands in column 1.
            while (column < static_cast<int>(covered_until_.size()) && covered_until_[column] >= current)
                ++column;
            steps += column - start;
            if (steps > MAX_GRID_STEPS) refuse(QStringLiteral("表格的合并单元格过多。"));
            // Positions covered from above become empty texts, so an index in `cells` is always
            // the column.
            cells.resize(static_cast<size_t>(column));
            const int width = span_of(cell, "colspan", 1, 1, MAX_COLSPAN);
            const int height = span_of(cell, "rowspan", 1, MAX_ROWSPAN, MAX_ROWSPAN);
            if (column + width > MAX_COLUMNS) refuse(QStringLiteral("表格超过 %1 列。").arg(MAX_COLUMNS));
            cells.push_back(cell_text(cell));
            // Only the first position of a wide cell holds its text; the others stay empty.
            cells.resize(static_cast<size_t>(column + width));
            // `steps` belongs to the caller and runs on through all of a page's tables, so the
            // limit applies to the page as a whole.
            steps += width;
            if (height > 1) {
                if (covered_until_.size() < static_cast<size_t>(column + width))
                    covered_until_.resize(static_cast<size_t>(column + width), -1);
                // The last row covered: a cell in row 4 with rowspan 3 gives 6. A height of 1
                // needs no mark, since only later rows look here.
                std::fill(covered_until_.begin() + column, covered_until_.begin() + column + width,
                          current + height - 1);
            }
            column += width;
        }
        // Empty texts at the end are dropped, so a row without any text comes back empty.
        while (!cells.empty() && cells.back().isEmpty())
            cells.pop_back();
    }

private:
    struct Row {
        const GumboNode* node;
        // True when spans from the rows before end here.
        bool group_start;
    };
    std::vector<Row> rows_;
    std::vector<qint64> covered_until_;  // per column: the last row a span above covers
};

QByteArray read_page(const QString& path) {
    QFile file;
    open_input_file(file, path);
    // Checked before reading, so that an oversized file is not loaded into memory; Page checks the
    // bytes again.
    if (file.size() > MAX_HTML_BYTES) refuse_too_large();
    QByteArray bytes = file.readAll();
    // readAll returns whatever it got when reading fails, so the error has to be asked for.
    if (file.error() != QFile::NoError) throw_read_error(file);
    return bytes;
}

// Hands out a page's non-empty cells one by one, table by table and row by row. open parses the
// whole page; after that pull and next_row share the position fields, and each row's cells are
// built only when its turn comes.
class HtmlCellReader final : public LazyCellReader {
public:
    HtmlCellReader(QString path, Encoding encoding, int column, const CancelFlag* cancel)
        : path_(std::move(path)), encoding_(encoding), column_(column), cancel_(cancel) {}
    // Called here because a base class destructor could no longer reach this class's release.
    ~HtmlCellReader() override { close(); }

protected:
    void open() override { page_ = std::make_unique<Page>(read_page(path_), encoding_); }

    // Takes the next cell of the current row and fetches a new row when it runs out. Empty cells,
    // including those made by spans, are passed over.
    bool pull(CellRecord& record) override {
        for (;;) {
            if (position_ < cells_.size()) {
                const QString& text = cells_[position_++];
                if (text.isEmpty()) continue;
                record.value.set_text(text);
                record.sheet = sheet_;
                record.row_no = static_cast<qint64>(row_);
                // position_ already stands behind the cell, so it is the column counted from 1;
                // row_ is ahead in the same way.
                record.col_no = static_cast<int>(position_);
                record.fraction = fraction_;
                return true;
            }
            if (!next_row()) return false;
        }
    }

    void release() noexcept override {
        // The grid points into the page's tree, so it goes first.
        grid_.reset();
        page_.reset();
        cells_.clear();
    }

private:
    bool next_row() {
        // A loop rather than a single test, because a table may have no rows at all.
        while (!grid_ || row_ >= grid_->row_count()) {
            if (table_ >= page_->tables().size()) return false;
            check_cancel(cancel_);
            grid_ = std::make_unique<TableGrid>(page_->tables()[table_++]);
            // table_ was raised just before, so the sheet names count from 1.
            sheet_ = QStringLiteral("表格%1").arg(table_);
            row_ = 0;
        }
        check_cancel(cancel_);
        grid_->row(row_++, cells_, steps_);
        const double tables = static_cast<double>(page_->tables().size());
        // Each table counts as an equal share. With two tables, after row 2 of 4 in the first: (0
        // + 2/4) / 2 = 0.25. row_count is not 0 here, since the loop above passes over tables
        // without rows.
        fraction_ =
            (static_cast<double>(table_ - 1) + static_cast<double>(row_) / grid_->row_count()) / tables;
        position_ = 0;
        if (column_ > 0) {
            // Only the chosen column: the positions before it are passed over.
            if (cells_.size() < static_cast<size_t>(column_)) {
                cells_.clear();
            } else {
                position_ = static_cast<size_t>(column_ - 1);
                cells_.resize(static_cast<size_t>(column_));
            }
        }
        return true;
    }

    const QString path_;
    const Encoding encoding_;
    // Counted from 1; 0 or less means all columns.
    const int column_;
    const CancelFlag* const cancel_;
    std::unique_ptr<Page> page_;
    std::unique_ptr<TableGrid> grid_;
    // Number of tables begun, which is also the index of the next one.
    size_t table_ = 0;
    // Rows taken from grid_: the index of the next row and, counted from 1, the number of the
    // current one.
    size_t row_ = 0;
    HtmlRow cells_;
    size_t position_ = 0;
    QString sheet_;
    double fraction_ = 0;
    // Never reset between tables, as the limit on grid steps is for the whole page.
    qint64 steps_ = 0;
};

}  // namespace

std::vector<std::vector<HtmlRow>> read_html_tables(const QByteArray& bytes, Encoding chosen) {
    const Page page(bytes, chosen);
    std::vector<std::vector<HtmlRow>> tables;
    // One count for all tables, as in HtmlCellReader.
    qint64 steps = 0;
    for (const GumboNode* table : page.tables()) {
        TableGrid grid(table);
        // Creates the table's rows as empty ones, then fills them in order. Rows without text stay
        // in the result, so an index is still the row's place in the table.
        std::vector<HtmlRow>& rows = tables.emplace_back(grid.row_count());
        for (size_t i = 0; i < grid.row_count(); ++i)
            grid.row(i, rows[i], steps);
    }
    return tables;
}

std::unique_ptr<CellReader> open_html_cells(const QString& path, Encoding encoding, int column,
                                            const CancelFlag* cancel) {
    // Only stores its arguments; the file is read when the reader opens. `cancel` is kept as a
    // pointer and must outlive the reader.
    return std::make_unique<HtmlCellReader>(path, encoding, column, cancel);
}
