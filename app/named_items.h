#pragma once

#include "base/named_values.h"

#include <QComboBox>
#include <QList>
#include <QString>
#include <QVariant>

#include <cstddef>
#include <utility>

// A combo box that offers an enum's values holds them by their table of names: the shown name is an
// item's text, the stored name its data (what the settings keep).

// The items for an enum's table, in the table's order: the values that have a shown name.
template <typename Enum, std::size_t N>
QList<std::pair<QString, QVariant>> named_items(const NamedValue<Enum> (&table)[N]) {
    QList<std::pair<QString, QVariant>> items;
    for (const NamedValue<Enum>& entry : table) {
        if (entry.shown != nullptr)
            items.append({QString::fromUtf8(entry.shown), QString::fromUtf8(entry.stored)});
    }
    return items;
}

// The value of the current item; the table's first value when the item names none.
template <typename Enum, std::size_t N>
Enum chosen_value(const QComboBox* box, const NamedValue<Enum> (&table)[N]) {
    return from_stored(table, box->currentData().toString()).value_or(table[0].value);
}
