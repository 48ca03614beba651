// The dialect detector of ".csv" inputs. It looks at the sample twice: once to choose the quote
// character from the quoted fields it finds, once to count the delimiter candidates per row outside
// quotes. The delimiter is the candidate that occurs the same number of times in (nearly) every row.

#include "input/csv_reader.h"

#include "input/reader_support.h"

#include <array>
#include <map>
#include <vector>

namespace {

// In order of preference when two are equally consistent.
constexpr std::array<ushort, 4> DELIMITERS = {u',', u'\t', u';', u'|'};
// Share of rows that must agree on the count of a delimiter.
constexpr double MIN_CONSISTENCY = 0.9;

int delimiter_index(ushort c) {
    for (size_t k = 0; k < DELIMITERS.size(); ++k) {
        if (DELIMITERS[k] == c) return static_cast<int>(k);
    }
    return -1;
}

bool is_newline(ushort c) {
    return c == u'\n' || c == u'\r';
}

struct QuotedFields {
    int count = 0;
    // Quotes inside them written doubled ("a ""b"""), or after a backslash ("a \"b\"").
    int doubled = 0;
    int escaped = 0;
};

// Well-formed quoted fields made with `q`: opened at the start of a line or of a field (spaces
// allowed before), closed by `q` that is followed by a delimiter candidate, a line break or the end
// of the sample. A doubled quote inside stands for one.
QuotedFields quoted_fields(const QChar* s, int n, ushort q) {
    QuotedFields found;
    int& count = found.count;
    bool field_start = true;
    int i = 0;
    while (i < n) {
        const ushort c = s[i].unicode();
        if (field_start && c == u' ') {
            ++i;
            continue;
        }
        if (field_start && c == q) {
            int j = i + 1;
            for (;;) {
                while (j < n && s[j].unicode() != q)
                    ++j;
                if (j + 1 < n && s[j + 1].unicode() == q) {
                    ++found.doubled;
                    j += 2;
                    continue;
                }
                // A backslash before a quote that does not close the field: escaped, not doubled.
                const bool closes =
                    j + 1 >= n || delimiter_index(s[j + 1].unicode()) >= 0 || is_newline(s[j + 1].unicode());
                if (j < n && !closes && j > i + 1 && s[j - 1].unicode() == u'\\') {
                    ++found.escaped;
                    ++j;
                    continue;
                }
                break;
            }
            if (j >= n) break;
            const int after = j + 1;
            const bool closed =
                after == n || delimiter_index(s[after].unicode()) >= 0 || is_newline(s[after].unicode());
            if (closed) ++count;
            i = closed ? after : i + 1;
            field_start = false;
            continue;
        }
        field_start = delimiter_index(c) >= 0 || is_newline(c);
        ++i;
    }
    return found;
}

struct RowCounts {
    std::vector<std::array<int, 4>> rows;
    std::array<int, 4> total{};
    std::array<int, 4> before_space{};
};

// Counts the delimiter candidates of every non-blank row outside quoted fields. A row that the end
// of a cut-off sample interrupts is left out.
RowCounts count_rows(const QChar* s, int n, ushort q, bool cut_off) {
    RowCounts r;
    std::array<int, 4> current{};
    bool content = false;
    bool field_start = true;
    bool in_quotes = false;
    for (int i = 0; i < n; ++i) {
        const ushort c = s[i].unicode();
        if (in_quotes) {
            if (c == q) {
                if (i + 1 < n && s[i + 1].unicode() == q) {
                    ++i;
                } else {
                    in_quotes = false;
                }
            }
            continue;
        }
        if (is_newline(c)) {
            if (content) r.rows.push_back(current);
            current = {};
            content = false;
            field_start = true;
            continue;
        }
        content = true;
        const int k = delimiter_index(c);
        if (k >= 0) {
            ++current[static_cast<size_t>(k)];
            ++r.total[static_cast<size_t>(k)];
            if (i + 1 < n && s[i + 1].unicode() == u' ') ++r.before_space[static_cast<size_t>(k)];
            field_start = true;
        } else if (c == q && field_start) {
            in_quotes = true;
            field_start = false;
        } else if (c != u' ') {
            field_start = false;
        }
    }
    if (content && !in_quotes && (!cut_off || r.rows.empty())) r.rows.push_back(current);
    return r;
}

}  // namespace

std::optional<CsvDialect> detect_csv_dialect(const QChar* sample, int size) {
    const QuotedFields apostrophes = quoted_fields(sample, size, u'\'');
    const QuotedFields quotes = quoted_fields(sample, size, u'"');
    const bool apostrophe = apostrophes.count > quotes.count;
    const ushort quote = apostrophe ? u'\'' : u'"';
    const QuotedFields& quoted = apostrophe ? apostrophes : quotes;
    const bool cut_off = size >= DIALECT_SAMPLE_CHARS;
    const RowCounts counts = count_rows(sample, size, quote, cut_off);
    if (counts.rows.empty()) return std::nullopt;

    int best = -1;
    double best_consistency = 0.0;
    for (size_t k = 0; k < DELIMITERS.size(); ++k) {
        std::map<int, int> histogram;  // count per row -> rows
        for (const auto& row : counts.rows)
            ++histogram[row[k]];
        int mode = 0, mode_rows = 0;
        for (const auto& [count, rows] : histogram) {
            if (rows > mode_rows || (rows == mode_rows && count > mode)) {
                mode = count;
                mode_rows = rows;
            }
        }
        const double consistency = static_cast<double>(mode_rows) / static_cast<double>(counts.rows.size());
        if (mode > 0 && consistency >= MIN_CONSISTENCY && consistency > best_consistency) {
            best = static_cast<int>(k);
            best_consistency = consistency;
        }
    }
    if (best < 0) return std::nullopt;

    CsvDialect dialect;
    const auto k = static_cast<size_t>(best);
    dialect.delimiter = QChar(DELIMITERS[k]);
    dialect.quote = QChar(quote);
    dialect.skip_initial_space = counts.total[k] > 0 && counts.before_space[k] == counts.total[k];
    // Doubled unless the sample shows quotes escaped the other way and none doubled: a sample
    // without any quote inside a quoted field says nothing against the standard convention, and a
    // doubled quote later in the file is then read as one.
    dialect.doubled_quotes = quoted.doubled > 0 || quoted.escaped == 0;
    return dialect;
}
