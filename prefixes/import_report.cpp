/*
 * Turns coverage figures and the import report into Chinese text lines and into JSON. The small
 * line builders come first and are combined by coverage_summary, while report_lines and
 * report_json each walk the same ImportReport, one for reading and one for programs. Nothing is
 * counted here: the functions format the numbers they are given and keep no state. The two outputs
 * differ in rounding and in how they show a comparison with no shared prefixes.
 */
#include "prefixes/import_report.h"

#include "base/number_format.h"

#include <QJsonArray>

#include <cmath>

// Takes a fraction, not a percentage: 0.8567 gives "85.7%".
QString percent_text(double share) {
    return QString::number(share * 100.0, 'f', 1) + QLatin1Char('%');
}

QString coverage_line(const Coverage& c) {
    return QStringLiteral("有地区的号段：%1 / %2（%3）")
        .arg(grouped(c.with_region), grouped(c.valid), percent_text(c.share()));
}

// The result is empty when each block with valid prefixes has regions for at least 90% of them;
// coverage_summary then leaves the part out, separator included.
QString missing_blocks_line(const Coverage& c) {
    QStringList none;
    QStringList partial;
    for (int i = 0; i < int(c.three_valid.size()); ++i) {
        const int valid = c.three_valid[std::size_t(i)];
        if (valid == 0) continue;
        const int with = c.three_with_region[std::size_t(i)];
        const QString block = QString::number(130 + i);
        // The 90% limit is tested in whole numbers, which avoids rounding at the edge: of 10000
        // valid prefixes, 8999 with a region are listed as partial (89990 < 90000) and 9000 are
        // not.
        if (with == 0)
            none << block;
        else if (with * 10 < valid * 9)
            partial << QStringLiteral("%1（有 %2）").arg(block, percent_text(double(with) / valid));
    }
    QStringList parts;
    if (!none.isEmpty()) parts << QStringLiteral("无地区的号段：") + none.join(QStringLiteral("、"));
    if (!partial.isEmpty()) parts << QStringLiteral("地区不全：") + partial.join(QStringLiteral("、"));
    return parts.join(QStringLiteral("；"));
}

// Has no final full stop, because coverage_summary adds one.
QString add_data_hint() {
    return QStringLiteral(
        "可导入购买或自行整理的号段表（CSV、Excel 或 phone.dat），补充 16x、17x、19x 等号段的地区");
}

QString coverage_summary(const Coverage& c) {
    QString line = coverage_line(c);
    const QString missing = missing_blocks_line(c);
    if (!missing.isEmpty()) line += QStringLiteral("；") + missing;
    return line + QStringLiteral("。") + add_data_hint() + QStringLiteral("。");
}

namespace {

QString mode_line(ImportMode mode) {
    return mode == ImportMode::Supplement
               ? QStringLiteral("方式：补充（内置数据加号段表；两者都有地区时以号段表为准）")
               : QStringLiteral("方式：替换（只用号段表；表中没有的号段不再有地区）");
}

// Keeps four decimals, so that 2/3 is written as 0.6667.
double rounded(double share) {
    return std::round(share * 10000.0) / 10000.0;
}

// In this object "total" is the number of prefixes with a region, and "valid" is the number they
// are measured against. Block keys run from "13x" to "19x".
QJsonObject coverage_json(const Coverage& c) {
    QJsonObject blocks;
    for (int b = 0; b < Coverage::BLOCKS; ++b)
        blocks.insert(QStringLiteral("%1x").arg(Coverage::FIRST_BLOCK + b),
                      QJsonObject{{QStringLiteral("total"), c.block_with_region[std::size_t(b)]},
                                  {QStringLiteral("valid"), c.block_valid[std::size_t(b)]}});
    return {{QStringLiteral("total"), c.with_region},
            {QStringLiteral("valid"), c.valid},
            {QStringLiteral("blocks"), blocks}};
}

}  // namespace

QStringList report_lines(const ImportReport& r) {
    QStringList lines;
    // File name and format go in through one arg call, which fills both places at once; with
    // chained calls, a "%2" inside the file name would be taken for a placeholder.
    lines << QStringLiteral("号段表：%1（%2）").arg(r.source, r.format)
          << QStringLiteral("读取 %1 %2，接受 %3 个号段，跳过 %4 %2，重复 %5 %2（地区相同，已合并）。")
                 .arg(grouped(r.rows),
                      r.line_word == QStringLiteral("行") ? QStringLiteral("行") : QStringLiteral("条"),
                      grouped(r.accepted), grouped(r.skipped_count), grouped(r.duplicates));
    if (r.skipped_count > 0) {
        // The longer heading appears only when fewer rows were kept than skipped, so the reader
        // knows the list is cut short.
        lines << (r.skipped_count > r.skipped.size() ? QStringLiteral("跳过的%1（前 %2 条，共 %3 条）：")
                                                           .arg(r.line_word)
                                                           .arg(r.skipped.size())
                                                           .arg(grouped(r.skipped_count))
                                                     : QStringLiteral("跳过的%1：").arg(r.line_word));
        // The reason goes in with the last arg call, so percent signs in it are left as they are.
        for (const SkippedRow& s : r.skipped)
            lines << QStringLiteral("  第 %1 %2：%3").arg(s.line).arg(r.line_word, s.reason);
    }
    lines << QStringLiteral("有地区的号段：导入前 %1，导入后 %2（共 %3 个有效号段）")
                 .arg(QStringLiteral("%1（%2）")
                          .arg(grouped(r.before.with_region), percent_text(r.before.share())),
                      QStringLiteral("%1（%2）")
                          .arg(grouped(r.after.with_region), percent_text(r.after.share())),
                      grouped(r.after.valid));
    // One valid count serves both sides of the arrow, since before and after are counted over the
    // same set of valid prefixes.
    for (int b = 0; b < Coverage::BLOCKS; ++b) {
        const int valid = r.after.block_valid[std::size_t(b)];
        lines << QStringLiteral("  %1x：%2 → %3 / %4")
                     .arg(Coverage::FIRST_BLOCK + b)
                     .arg(grouped(r.before.block_with_region[std::size_t(b)]),
                          grouped(r.after.block_with_region[std::size_t(b)]), grouped(valid));
    }
    lines << QStringLiteral("新增地区：%1 个号段（内置数据没有地区）").arg(grouped(r.added))
          << QStringLiteral("改变地区：%1 个号段（两者都有地区但不同）").arg(grouped(r.changed));
    for (const RegionChange& c : r.changes)
        lines << QStringLiteral("  %1：%2 → %3").arg(c.prefix).arg(c.before, c.after);
    // agreement() returns 1 when no prefix has a region on both sides, which would read as 100.0%,
    // so that case gets its own wording. With 180 same and 20 changed the line shows 90.0% of 200.
    lines << (r.same + r.changed > 0 ? QStringLiteral("与内置数据一致：%1（两者都有地区的 %2 个号段）")
                                           .arg(percent_text(r.agreement()), grouped(r.same + r.changed))
                                     : QStringLiteral("与内置数据一致：无可比较的号段"));
    lines << mode_line(r.mode) << QStringLiteral("生成的数据库：%1 个号段").arg(grouped(r.prefixes));
    return lines;
}

// Counts are passed as doubles, which hold whole numbers exactly up to 2^53. "skipped" and
// "changes" hold only the rows kept in the report, so take totals from "skipped_count" and
// "changed", not from the array lengths. "agree" is 1 also when there was nothing to compare.
QJsonObject report_json(const ImportReport& r) {
    QJsonArray skipped;
    for (const SkippedRow& s : r.skipped)
        skipped.append(
            QJsonObject{{QStringLiteral("line"), double(s.line)}, {QStringLiteral("reason"), s.reason}});
    QJsonArray changes;
    for (const RegionChange& c : r.changes)
        changes.append(QJsonObject{{QStringLiteral("prefix"), double(c.prefix)},
                                   {QStringLiteral("before"), c.before},
                                   {QStringLiteral("after"), c.after}});
    return {{QStringLiteral("source"), r.source},
            {QStringLiteral("format"), r.format},
            {QStringLiteral("mode"), stored_name(IMPORT_MODES, r.mode)},
            {QStringLiteral("rows"), double(r.rows)},
            {QStringLiteral("accepted"), double(r.accepted)},
            {QStringLiteral("duplicates"), double(r.duplicates)},
            {QStringLiteral("skipped"), skipped},
            {QStringLiteral("skipped_count"), double(r.skipped_count)},
            {QStringLiteral("prefixes"), r.prefixes},
            {QStringLiteral("added"), r.added},
            {QStringLiteral("changed"), r.changed},
            {QStringLiteral("changes"), changes},
            {QStringLiteral("agree"), rounded(r.agreement())},
            {QStringLiteral("before"), coverage_json(r.before)},
            {QStringLiteral("after"), coverage_json(r.after)}};
}
