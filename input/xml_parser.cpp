/*
 * Drives expat in push mode over a zip entry: feed() reads a chunk into expat's own buffer, expat
 * calls the static handlers, and these pass names and text on to the virtual on_start, on_end and
 * on_text. A handler can pause or end the parse, and check() turns expat's status and the parser's
 * flags into a return or an AppError. Memory is capped per parser, so each call that may allocate
 * runs under a BudgetScope naming that parser's budget.
 */
#include "input/xml_parser.h"

#include "input/zip_archive.h"

#include <expat.h>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t PARSER_MEMORY_LIMIT = XML_TOKEN_BYTES;
constexpr int CHUNK = 64 * 1024;

// Expat's memory functions carry no context, so the budget of the parser being called travels in
// a thread-local pointer, and every block remembers the budget it was charged to.
thread_local XmlMemoryBudget* current_budget = nullptr;

// Sits directly before the memory handed to expat; the 16-byte alignment keeps the address after
// it suitably aligned for expat's structures.
struct alignas(16) BlockHeader {
    size_t size;
    XmlMemoryBudget* budget;
};

// Tests the total as it would be after the change: with 100 bytes used, growing a block from 40 to
// 64 is checked as 124. Shrinking always passes, and header bytes are not counted.
bool over_budget(XmlMemoryBudget* b, size_t old_size, size_t new_size) {
    if (!b || new_size <= old_size || b->used - old_size + new_size <= PARSER_MEMORY_LIMIT) return false;
    b->exceeded = true;
    return true;
}

void* budget_malloc(size_t size) {
    XmlMemoryBudget* b = current_budget;
    if (over_budget(b, 0, size)) return nullptr;
    auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    if (!h) return nullptr;
    h->size = size;
    h->budget = b;
    if (b) b->used += size;
    return h + 1;
}

void budget_free(void* p) {
    if (!p) return;
    BlockHeader* h = static_cast<BlockHeader*>(p) - 1;
    if (h->budget) h->budget->used -= h->size;
    std::free(h);
}

// Charges the budget stored in the block, not the current one. On failure the old block stays
// valid and charged, as realloc requires.
void* budget_realloc(void* p, size_t size) {
    if (!p) return budget_malloc(size);
    BlockHeader* h = static_cast<BlockHeader*>(p) - 1;
    XmlMemoryBudget* b = h->budget;
    const size_t old = h->size;
    if (over_budget(b, old, size)) return nullptr;
    auto* moved = static_cast<BlockHeader*>(std::realloc(h, sizeof(BlockHeader) + size));
    if (!moved) return nullptr;
    moved->size = size;
    if (b) b->used = b->used - old + size;
    return moved + 1;
}

const XML_Memory_Handling_Suite BUDGET_SUITE = {budget_malloc, budget_realloc, budget_free};

// Charges expat's allocations during one call to the given budget.
class BudgetScope {
public:
    // Saving the previous pointer lets scopes nest, so a parser run inside another's handler hands
    // the budget back on return.
    explicit BudgetScope(XmlMemoryBudget* b) : previous_(current_budget) { current_budget = b; }
    ~BudgetScope() { current_budget = previous_; }
    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;

private:
    XmlMemoryBudget* previous_;
};

// The parser is created without namespace processing, so prefixes arrive in the name: "x:row"
// becomes "row", and "row" is unchanged.
const char* local_name(const char* name) {
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

}  // namespace

XmlParser::XmlParser(QString part) : part_(std::move(part)) {
    BudgetScope scope(&budget_);
    parser_ = XML_ParserCreate_MM(nullptr, &BUDGET_SUITE, nullptr);
    if (!parser_) throw AppError(QStringLiteral("内存不足，无法读取工作簿。"));
    // Expat keeps this raw pointer for the handlers, so the object must stay at its address while
    // the parser lives.
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &XmlParser::start_handler, &XmlParser::end_handler);
    XML_SetCharacterDataHandler(parser_, &XmlParser::text_handler);
    XML_SetStartDoctypeDeclHandler(parser_, &XmlParser::doctype_handler);
}

XmlParser::~XmlParser() {
    BudgetScope scope(&budget_);
    // Freeing lowers budget_.used through the block headers, so it must happen here, before the
    // member is destroyed.
    XML_ParserFree(parser_);
}

// The array alternates names and values and ends with null. Prefixes are ignored, so the first
// attribute with a matching local name wins; null means none matched.
const char* XmlParser::attribute(const char** attributes, const char* name) {
    for (const char** a = attributes; *a; a += 2) {
        if (std::strcmp(local_name(a[0]), name) == 0) return a[1];
    }
    return nullptr;
}

// Exceptions must not unwind through expat's C frames: a handler's exception is kept, the parser
// stopped, and the exception thrown again once expat has returned.
template <typename Call>
void XmlParser::guarded(Call&& call) {
    // Expat may still deliver some events after a stop; skipping them keeps the first exception.
    if (error_) return;
    try {
        call();
    } catch (...) {
        error_ = std::current_exception();
        XML_StopParser(parser_, XML_FALSE);
    }
}

void XmlParser::start_handler(void* self, const char* name, const char** attributes) {
    auto* p = static_cast<XmlParser*>(self);
    p->guarded([&] { p->on_start(local_name(name), attributes); });
}

void XmlParser::end_handler(void* self, const char* name) {
    auto* p = static_cast<XmlParser*>(self);
    p->guarded([&] { p->on_end(local_name(name)); });
}

void XmlParser::text_handler(void* self, const char* text, int length) {
    auto* p = static_cast<XmlParser*>(self);
    p->guarded([&] { p->on_text(text, length); });
}

void XmlParser::doctype_handler(void* self, const char*, const char*, const char*, int) {
    auto* p = static_cast<XmlParser*>(self);
    p->doctype_ = true;
    XML_StopParser(p->parser_, XML_FALSE);
}

void XmlParser::suspend() {
    // The flag is set only if expat accepted the pause, since parse_some() resumes on the strength
    // of it.
    if (XML_StopParser(parser_, XML_TRUE) == XML_STATUS_OK) suspended_ = true;
}

void XmlParser::finish() {
    // Lets check() tell this deliberate abort from a real error.
    finished_ = true;
    XML_StopParser(parser_, XML_FALSE);
}

void XmlParser::fail() {
    // Tested first because the DOCTYPE stop shows up in expat only as a generic abort.
    if (doctype_) {
        throw AppError(QStringLiteral("工作簿中的“%1”含有 DOCTYPE 声明，为安全起见已拒绝读取。").arg(part_));
    }
    const XML_Error code = XML_GetErrorCode(parser_);
    // The exceeded flag separates a refused allocation from the system running out of memory.
    if (code == XML_ERROR_NO_MEMORY && budget_.exceeded) {
        throw AppError(QStringLiteral("工作簿中的“%1”含有过大的 XML 结构，已拒绝读取。").arg(part_));
    }
    throw AppError(QStringLiteral("工作簿中的“%1”不是有效的 XML：%2（第 %3 行）。")
                       .arg(part_, QString::fromUtf8(XML_ErrorString(code)))
                       .arg(static_cast<qulonglong>(XML_GetCurrentLineNumber(parser_))));
}

void XmlParser::check(int status) {
    // A handler's exception comes before the status, which would only report the abort it caused.
    if (error_) std::rethrow_exception(error_);
    if (status == XML_STATUS_ERROR) {
        if (finished_ && !doctype_ && XML_GetErrorCode(parser_) == XML_ERROR_ABORTED) {
            done_ = true;
            return;
        }
        fail();
    }
}

bool XmlParser::feed(ZipEntry& entry) {
    BudgetScope scope(&budget_);
    void* buffer = XML_GetBuffer(parser_, CHUNK);
    if (!buffer) fail();
    const qint64 n = entry.read(static_cast<char*>(buffer), CHUNK);
    // An empty read marks the end, and the final call lets expat reject a truncated document. If
    // reads fill the buffer, 150,000 bytes arrive as 65,536, 65,536, 18,928 and 0.
    const bool last = n == 0;
    const int status = XML_ParseBuffer(parser_, static_cast<int>(n), last ? XML_TRUE : XML_FALSE);
    check(status);
    // Returns before done_ is set, even on the last chunk, because events may still be waiting in
    // expat.
    if (status == XML_STATUS_SUSPENDED) return true;
    if (last) done_ = true;
    return false;
}

// Returns true when a handler paused the parse and false once it is complete; call again after
// true to continue.
bool XmlParser::parse_some(ZipEntry& entry) {
    while (!done_) {
        if (suspended_) {
            // Cleared before resuming, as a handler may suspend again during the call.
            suspended_ = false;
            BudgetScope scope(&budget_);
            const int status = XML_ResumeParser(parser_);
            check(status);
            if (status == XML_STATUS_SUSPENDED) return true;
            XML_ParsingStatus parsing;
            XML_GetParsingStatus(parser_, &parsing);
            // Expat reports finished only if the final chunk had already been passed in; otherwise
            // the loop feeds more.
            if (parsing.parsing == XML_FINISHED) done_ = true;
            continue;
        }
        if (feed(entry)) return true;
    }
    return false;
}

// Has no resume step, so handlers used with it must not suspend. Cancellation is checked between
// chunks.
void XmlParser::parse_all(ZipEntry& entry, const CancelFlag* cancel) {
    while (!done_) {
        check_cancel(cancel);
        feed(entry);
    }
}

namespace {

// Reads a part only for its verdict.
class VerdictParser : public XmlParser {
public:
    using XmlParser::XmlParser;

protected:
    void on_start(const char*, const char**) override {}
    void on_end(const char*) override {}
    void on_text(const char*, int) override {}
};

}  // namespace

// Never returns normally: a parse failure throws its detailed message from parse_all(), and a part
// that parses to the end gets the general one below.
void throw_xml_verdict(ZipArchive& archive, const QString& part, qint64 cap, const CancelFlag* cancel) {
    auto entry = archive.open(part, cap);
    VerdictParser verdict(part);
    verdict.parse_all(*entry, cancel);
    throw AppError(QStringLiteral("工作簿中的“%1”不是有效的 XML。").arg(part));
}
