// Recognition speed: extract_candidates plus the mobile-number rule on every candidate, per cell.
#include "lookup/number_rules.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <random>
#include <vector>

namespace {

// Divides evenly by the 8 kinds of ascii_cells, 512 cells each. For the 10 kinds of mixed_cells,
// kinds 0 to 5 get 410 cells and the others 409.
constexpr int CELLS = 4096;

// A three-digit prefix and eight random digits make 11. The result depends only on the generator's
// state, so a fixed seed repeats the same numbers.
QString random_mobile(std::mt19937& rng) {
    static const char* const prefixes[] = {"138", "139", "150", "186", "199", "177", "145", "166", "123"};
    QString s = QString::fromLatin1(prefixes[rng() % (sizeof prefixes / sizeof *prefixes)]);
    for (int i = 0; i < 8; ++i)
        s += QChar(char16_t(u'0' + rng() % 10));
    return s;
}

// "13800138000" -> "+86 138 0013 8000"
QString grouped(const QString& n) {
    return QStringLiteral("+86 ") + n.left(3) + u' ' + n.mid(3, 4) + u' ' + n.mid(7);
}

// Cells as an address list or a customer sheet holds them: mostly bare numbers.
std::vector<Value> ascii_cells() {
    std::mt19937 rng(7);
    std::vector<Value> cells;
    for (int i = 0; i < CELLS; ++i) {
        const QString n = random_mobile(rng);
        // Of every eight cells, four are a bare number, one is grouped with spaces, one is empty,
        // one has no digits, and one puts a mobile number beside a landline.
        switch (i % 8) {
            case 0:
            case 1:
            case 2:
            case 3:
                cells.push_back(Value::text(n));
                break;
            case 4:
                cells.push_back(Value::text(grouped(n)));
                break;
            case 5:
                cells.push_back(Value::text(QString()));
                break;
            case 6:
                cells.push_back(Value::text(QStringLiteral("Customer name")));
                break;
            case 7:
                cells.push_back(
                    Value::text(QStringLiteral("tel: ") + n + QStringLiteral(", fax 010-12345678")));
                break;
        }
    }
    return cells;
}

// Chinese text around the numbers, with cells that hold two numbers, none, or a numeric value
// instead of text. Cases 4 and 7 draw from the generator again, so adding or moving a case changes
// the cells after it too.
std::vector<Value> mixed_cells() {
    std::mt19937 rng(11);
    static const char* const words[] = {"张三", "北京市朝阳区建国路88号", "联系人", "备注：老客户", "号码",
                                        "上海"};
    std::vector<Value> cells;
    for (int i = 0; i < CELLS; ++i) {
        const QString n = random_mobile(rng);
        switch (i % 10) {
            case 0:
            case 1:
            case 2:
                cells.push_back(Value::text(n));
                break;
            case 3:
                cells.push_back(Value::text(QStringLiteral("客户电话：") + n));
                break;
            case 4:
                cells.push_back(
                    Value::text(QStringLiteral("张三 ") + n + QStringLiteral(" 李四 ") + random_mobile(rng)));
                break;
            case 5:
                cells.push_back(Value::text(grouped(n)));
                break;
            case 6:
                cells.push_back(Value::text(QString()));
                break;
            case 7:
                cells.push_back(
                    Value::text(QString::fromUtf8(words[rng() % (sizeof words / sizeof *words)])));
                break;
            case 8:
                cells.push_back(Value::real(n.toDouble()));
                break;
            case 9:
                cells.push_back(
                    Value::text(QStringLiteral("电话") + n + QStringLiteral("（手机），座机 010-12345678")));
                break;
        }
    }
    return cells;
}

// One iteration handles one cell with all of its candidates, from reset until next returns false.
// The extractor and the candidate are reused across cells, so their construction is not timed. The
// cells must not be empty, since cells[i] is read before the index is checked.
void run(benchmark::State& state, const std::vector<Value>& cells, ExtractionMode mode) {
    CandidateExtractor extractor;
    Candidate candidate;
    std::size_t i = 0;
    long valid = 0;
    for (auto _ : state) {
        extractor.reset(cells[i], mode);
        while (extractor.next(candidate))
            valid += MOBILE_PATTERN.matches(candidate.normalized);
        // Wraps by comparison, so after cell 4095 the next iteration starts again at 0.
        if (++i == cells.size()) i = 0;
    }
    // Makes the sum count as used, or the compiler could drop the matching that feeds it.
    benchmark::DoNotOptimize(valid);
    // Items are cells, not candidates: a cell with two numbers still counts once.
    state.SetItemsProcessed(state.iterations());
}

void BM_AsciiCells(benchmark::State& state) {
    // The library may call this function several times while it settles on an iteration count;
    // being static, the cells are built once.
    static const std::vector<Value> cells = ascii_cells();
    run(state, cells, ExtractionMode::Smart);
}
BENCHMARK(BM_AsciiCells);

void BM_MixedCells(benchmark::State& state) {
    static const std::vector<Value> cells = mixed_cells();
    run(state, cells, ExtractionMode::Smart);
}
BENCHMARK(BM_MixedCells);

// The fixed seed gives the same cells as BM_MixedCells, so the two results differ by extraction
// mode alone.
void BM_MixedCellsStrict(benchmark::State& state) {
    static const std::vector<Value> cells = mixed_cells();
    run(state, cells, ExtractionMode::WholeCell);
}
BENCHMARK(BM_MixedCellsStrict);

// Times the pattern by itself on ready-made 11-digit strings, which shows how much of the cell
// benchmarks is not extraction.
void BM_IsMobile(benchmark::State& state) {
    std::mt19937 rng(3);
    std::vector<QString> numbers;
    for (int i = 0; i < CELLS; ++i)
        numbers.push_back(random_mobile(rng));
    std::size_t i = 0;
    long valid = 0;
    for (auto _ : state) {
        valid += MOBILE_PATTERN.matches(numbers[i]);
        if (++i == numbers.size()) i = 0;
    }
    benchmark::DoNotOptimize(valid);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IsMobile);

}  // namespace

BENCHMARK_MAIN();
