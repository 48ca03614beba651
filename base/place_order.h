#pragma once

#include <QString>
#include <QStringList>

// Place names in the order people know them: provinces in the administrative order of every Chinese
// form (北京, 天津, 河北 … 新疆), any other name after them; cities and other names by the pinyin of
// their characters. The pinyin order is a table of its own (the characters of GB 2312, PINYIN_ORDER),
// so that every system sorts alike, whether or not its toolkit has a Chinese collation.

// The characters of GB 2312 in pinyin order, as one UTF-8 text (base/pinyin_data.cpp, written by
// tools/pinyin_order.cpp).
extern const char* const PINYIN_ORDER;

// The place of `province` in the administrative order (0 for 北京 … 30 for 新疆), also for its long
// name ("广东省", "内蒙古自治区"); -1 for any other name.
int province_rank(const QString& province);

// By pinyin, character by character: a character of the table before every other, others among
// themselves by code point; a name that is the start of another first.
bool pinyin_less(const QString& a, const QString& b);
// Provinces in the administrative order; other names after them, by pinyin.
bool province_less(const QString& a, const QString& b);

// The first letter of the pinyin of `c` ('a' … 'z'), or 0 for a character outside the table.
char pinyin_initial(QChar c);

// Distinct non-empty names, sorted by `less`.
QStringList sorted_places(QStringList names, bool (*less)(const QString&, const QString&));
