#pragma once

// A pull tokenizer for the large parts of a workbook (worksheets): it hands out start tags, end tags
// and text straight from its buffer, without a callback or a copy per event, so that a sheet of a
// million rows is read at the speed of its bytes. It reads UTF-8 documents only and checks what a
// reader of cells depends on: tags nest and match, attributes are quoted, entities are the five of
// XML or character references, nothing but white space, comments and processing instructions stands
// outside the root element, and no token grows past the memory cap. What it does not read (another
// encoding, a DOCTYPE) it says before the first token, so that the caller can use the full parser
// instead; on a fault it throws XmlTokenizer::Malformed, and the caller asks the full parser for the
// words (`XmlParser` names the line and the reason).

#include <QString>

#include <string>
#include <string_view>
#include <vector>

class ZipEntry;

// Whether the name `name` is `literal`, compared in place: element names are a few bytes, and a call
// of memcmp costs more than they do.
template <size_t N>
bool is_name(std::string_view name, const char (&literal)[N]) {
    if (name.size() != N - 1) return false;
    for (size_t i = 0; i + 1 < N; ++i) {
        if (name[i] != literal[i]) return false;
    }
    return true;
}

class XmlTokenizer {
public:
    enum class Kind { Start, End, Text, Eof };
    struct Malformed {};

    // Reads `entry` from its start; `part` names it in messages. `max_token` caps one tag or one
    // piece of text held at once.
    XmlTokenizer(ZipEntry& entry, QString part, size_t max_token);

    // Whether the document can be read here: UTF-8 (or US-ASCII), without a DOCTYPE. Decided before
    // the first token; when false, nothing has been handed out and the caller reads the part again
    // with the full parser.
    bool readable();

    // The next token. An empty-element tag comes as a Start with empty() true, then its End. Text
    // comes in one or more pieces between two tags (CDATA sections too). Throws Malformed, and
    // AppError when a token passes the cap (the same words as the full parser's budget) or the entry
    // cannot be read.
    Kind next();

    // Start and End: the element's name without its namespace prefix.
    std::string_view name() const { return name_; }
    // Start: whether the tag was empty-element ("<c/>").
    bool empty() const { return empty_; }
    // Start: the raw value of the attribute with local name `local`, entities not yet decoded; false
    // when there is none.
    bool attribute(std::string_view local, std::string_view& raw) const;
    // Start: the value of that attribute decoded (decode_attribute), in `held` only when decoding
    // changed it; false when there is none.
    bool attribute_value(std::string_view local, std::string_view& value, std::string& held) const;
    // Text: appends the piece's characters, entities decoded and line ends made line feeds, as XML
    // reads them.
    void append_text(std::string& out) const;
    // Appends `raw` (an attribute's value) decoded as an attribute is: entities decoded, white space
    // characters made spaces.
    static void decode_attribute(std::string_view raw, std::string& out);

private:
    bool more();
    size_t find(size_t from, char c);
    size_t find(size_t from, std::string_view s);
    size_t tag_end(size_t from);
    bool starts_with(size_t at, std::string_view s);
    Kind start_tag();
    size_t parse_start_tag(size_t limit);
    Kind end_tag();
    Kind text_piece();
    [[noreturn]] void token_too_large() const;

    ZipEntry& entry_;
    QString part_;
    size_t max_token_;
    std::vector<char> buffer_;
    size_t begin_ = 0;  // next unread byte
    size_t end_ = 0;    // end of the bytes read
    bool at_eof_ = false;
    bool started_ = false;
    bool readable_ = true;

    // The current token.
    std::string_view name_;
    bool empty_ = false;
    bool pending_end_ = false;  // an empty-element tag's End comes next
    bool cdata_ = false;        // the text piece is raw
    std::string_view text_;
    std::string_view qualified_;  // Start: the name with its prefix
    struct Attribute {
        std::string_view name;   // local
        std::string_view value;  // raw
        bool plain;              // holds nothing that decoding changes
    };
    std::vector<Attribute> attributes_;

    std::string open_;  // the qualified names of the open elements, back to back
    std::vector<size_t> open_starts_;
    bool root_seen_ = false;
    bool root_closed_ = false;
};
