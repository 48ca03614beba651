#pragma once

// A streaming XML parser (expat) for the parts of a workbook, which are hostile input: any DOCTYPE
// is refused (no entity declarations, so no entity bombs), the parser's own memory is capped (a
// start tag of gigabytes cannot fill memory), and element and attribute names are handed over
// without their namespace prefix ("x:row" is "row").

#include "base/errors.h"

#include <QString>

#include <cstddef>
#include <exception>

class ZipArchive;
class ZipEntry;
struct XML_ParserStruct;

// The most memory one parser may hold, and one token of XmlTokenizer: it must fit the largest single
// token (a start tag with its attributes), which in a sound workbook is a few kilobytes.
constexpr size_t XML_TOKEN_BYTES = 64u << 20;

// What one parser's allocations add up to.
struct XmlMemoryBudget {
    size_t used = 0;
    bool exceeded = false;
};

class XmlParser {
public:
    // `part` names the part in messages.
    explicit XmlParser(QString part);
    virtual ~XmlParser();
    XmlParser(const XmlParser&) = delete;
    XmlParser& operator=(const XmlParser&) = delete;

    // Parses all of `entry`, checking `cancel` between chunks.
    void parse_all(ZipEntry& entry, const CancelFlag* cancel);

    // Parses on until a handler calls suspend() (true) or the document or finish() ends it (false).
    bool parse_some(ZipEntry& entry);

    // The value of the attribute with local name `name`, or nullptr.
    static const char* attribute(const char** attributes, const char* name);

protected:
    // Handlers; `name` is the local name.
    virtual void on_start(const char* name, const char** attributes) = 0;
    virtual void on_end(const char* name) = 0;
    virtual void on_text(const char* text, int length) = 0;

    // From a handler: parse_some() returns after this event.
    void suspend();
    // From a handler: the rest of the document is not needed.
    void finish();

    const QString& part() const { return part_; }

private:
    template <typename Call>
    void guarded(Call&& call);
    bool feed(ZipEntry& entry);
    void check(int status);
    [[noreturn]] void fail();

    static void start_handler(void* self, const char* name, const char** attributes);
    static void end_handler(void* self, const char* name);
    static void text_handler(void* self, const char* text, int length);
    static void doctype_handler(void* self, const char*, const char*, const char*, int);

    QString part_;
    std::exception_ptr error_;  // thrown by a handler, to be thrown again outside expat
    XmlMemoryBudget budget_;
    XML_ParserStruct* parser_ = nullptr;
    bool suspended_ = false;
    bool finished_ = false;
    bool doctype_ = false;
    bool done_ = false;
};

// Throws the full parser's words (the reason and its line) for a fault in `part` that a faster
// reader met, or, should it find none, a plain message that the part is no valid XML.
[[noreturn]] void throw_xml_verdict(ZipArchive& archive, const QString& part, qint64 cap,
                                    const CancelFlag* cancel);
