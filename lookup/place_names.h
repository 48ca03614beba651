#pragma once

// The form of the built-in data's place names: a province without "省", "市" or an autonomous
// region's full title ("广东", "北京", "广西"), a city without a trailing "市" ("广州") but with an
// autonomous prefecture's, a region's, a league's or a forest district's title kept whole
// ("恩施土家族苗族自治州"), several cities joined by "/". The generator of the built-in database
// splits every published description by this rule, and an imported prefix table's names are brought
// to the same form by it, so that both sources name one city alike.
// QtCore only: the generator compiles this file on its own.

#include <QString>

#include <optional>
#include <utility>

// (province, city) of a description such as "广东省广州市", "北京市", "内蒙古呼和浩特市" or
// "湖北省恩施土家族苗族自治州": 北京/上海/天津/重庆 with or without 市 give (X, X); a leading
// 内蒙古/广西/宁夏/新疆/西藏 is the province (a following "…自治区" dropped); else the text before
// the first 省. The rest is the city part (city_name). Empty when the text fits none of these or
// leaves no city.
std::optional<std::pair<QString, QString>> split_place(const QString& description);

// A city part in the data's form: split on "、", a trailing "市" dropped from each piece of three or
// more characters unless the piece is an autonomous prefecture, a region, a league or a forest
// district, the pieces joined by "/". Empty when a piece is empty.
QString city_name(const QString& part);

// A province text in the data's form: "广东省" -> 广东, "北京市" -> 北京, "广西壮族自治区" -> 广西;
// any other text as it is (trimmed).
QString province_name(const QString& text);

// The province that `text` begins with, in the data's form, and the number of characters of `text`
// it takes (its "省", "市" or "…自治区" included); 0 characters when it begins with none of the 31
// provinces of the mainland.
std::pair<QString, int> leading_province(const QString& text);
