#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>

// Tables of an enum's names: `stored` where the value is written down (settings, the command line,
// JSON records, result files and stores), `shown` where the user reads it; both UTF-8. A value
// without a shown name (nullptr) is understood where it is written down but not offered in the
// window. Each enum has one such table; texts become values and values become texts only through
// it, at the program's edges.
template <typename Enum>
struct NamedValue {
    Enum value;
    const char* stored;
    const char* shown;
};

// The entry of `value`; the first entry when the table lacks it (every table lists every value).
template <typename Enum, std::size_t N>
constexpr const NamedValue<Enum>& named(const NamedValue<Enum> (&table)[N], Enum value) {
    for (const NamedValue<Enum>& entry : table) {
        if (entry.value == value) return entry;
    }
    return table[0];
}

template <typename Enum, std::size_t N>
QString stored_name(const NamedValue<Enum> (&table)[N], Enum value) {
    return QString::fromUtf8(named(table, value).stored);
}

template <typename Enum, std::size_t N>
QString shown_name(const NamedValue<Enum> (&table)[N], Enum value) {
    return QString::fromUtf8(named(table, value).shown);
}

// Every stored name, in the table's order.
template <typename Enum, std::size_t N>
QStringList stored_names(const NamedValue<Enum> (&table)[N]) {
    QStringList names;
    for (const NamedValue<Enum>& entry : table)
        names << QString::fromUtf8(entry.stored);
    return names;
}

// The value whose stored name is `text` (compared exactly), or nothing.
template <typename Enum, std::size_t N>
std::optional<Enum> from_stored(const NamedValue<Enum> (&table)[N], const QString& text) {
    for (const NamedValue<Enum>& entry : table) {
        if (text == QString::fromUtf8(entry.stored)) return entry.value;
    }
    return std::nullopt;
}

// The value whose shown name is `text`, or nothing.
template <typename Enum, std::size_t N>
std::optional<Enum> from_shown(const NamedValue<Enum> (&table)[N], const QString& text) {
    for (const NamedValue<Enum>& entry : table) {
        if (entry.shown != nullptr && text == QString::fromUtf8(entry.shown)) return entry.value;
    }
    return std::nullopt;
}
