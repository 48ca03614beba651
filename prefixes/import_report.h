#pragma once

// The words of an import report and of a database's coverage, for the window, the batch command's
// error stream and its JSON record alike.

#include "prefixes/combine.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

// "有地区的号段：321,117 / 521,600（61.6%）".
QString coverage_line(const Coverage& coverage);

// The blocks that lack regions: "无地区的号段：162、165、…；地区不全：145（有 38.1%）、…"; empty when
// every block has at least nine in ten of its prefixes with a region.
QString missing_blocks_line(const Coverage& coverage);

// How to add data: one sentence.
QString add_data_hint();

// The coverage and how to add data, in one line (a tooltip, the summary's "无归属地" bar).
QString coverage_summary(const Coverage& coverage);

// The report in lines: the table and its rows, the skipped rows, the coverage before and after (in
// all and per block), the regions added and changed with examples, the agreement, the mode.
QStringList report_lines(const ImportReport& report);

// The report as one JSON object: rows, accepted, duplicates, skipped (the first ones, each with
// line and reason), skipped_count, prefixes, added, changed, changes, agree (0 to 1), mode, before,
// after (each with total, valid and per block).
QJsonObject report_json(const ImportReport& report);

// A share as a percentage with one decimal: 0.6156 -> "61.6%".
QString percent_text(double share);
