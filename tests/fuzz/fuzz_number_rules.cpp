// Number recognition on arbitrary text: no crash, no out-of-bounds access, and every candidate's
// raw text is a piece of the value's text whose normalised form is what normalize_number gives.
#include "lookup/number_rules.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CandidateExtractor extractor;
    static Candidate candidate;
    // Also feed the bytes as UTF-16, which may hold unpaired surrogates.
    const QString texts[] = {
        QString::fromUtf8(reinterpret_cast<const char*>(data), int(size)),
        QString(reinterpret_cast<const QChar*>(data), int(size / 2)),
    };
    for (const QString& text : texts) {
        const Value value = Value::text(text);
        const QString nfkc = text.normalized(QString::NormalizationForm_KC);
        for (ExtractionMode mode : {ExtractionMode::Smart, ExtractionMode::WholeCell}) {
            extractor.reset(value, mode);
            while (extractor.next(candidate)) {
                if (!nfkc.contains(candidate.raw)) std::abort();
                if (normalize_number(Value::text(candidate.raw)) != candidate.normalized) std::abort();
                (void)is_mobile(candidate.normalized);
            }
        }
    }
    return 0;
}
