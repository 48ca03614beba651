/*
 * Keeps the window's choices in one QSettings object, with SETTINGS supplying each key, range and
 * fallback. The setters write whatever they are given; fitness is judged on reading, where flag()
 * and number() replace an unfit value. Changes may stay in memory until sync() or a later write by
 * QSettings itself.
 */
#include "app/settings_table.h"

#include "app/startup.h"
#include "base/constants.h"

namespace {

// Compares each row's position with its enum value: Format has value 2 and must be row 2. Swapping
// two rows then stops the build.
constexpr bool in_order() {
    int i = 0;
    for (const SettingEntry& entry : SETTINGS) {
        if (static_cast<int>(entry.setting) != i++) return false;
    }
    return true;
}
static_assert(in_order(), "every setting sits at its own place in the table");

QString key(Setting setting) {
    return QString::fromLatin1(setting_entry(setting).key);
}

QString fallback_text(const SettingEntry& entry) {
    return entry.fallback != nullptr ? QString::fromLatin1(entry.fallback) : QString();
}

}  // namespace

KeptSettings::KeptSettings()
    : store_(QString::fromLatin1(ORGANIZATION_NAME), QString::fromLatin1(SETTINGS_NAME)) {}

// Indexes directly instead of searching, which is correct only because of the order asserted
// above.
const SettingEntry& setting_entry(Setting setting) {
    return SETTINGS[static_cast<int>(setting)];
}

// Only a missing key gives the fallback; a stored empty text is returned as it is.
QString KeptSettings::text(Setting setting) const {
    const SettingEntry& entry = setting_entry(setting);
    const QVariant stored = store_.value(key(setting));
    return stored.isValid() ? stored.toString() : fallback_text(entry);
}

// The match is exact, so a stored "1" or "True" also gives the fallback.
bool KeptSettings::flag(Setting setting) const {
    const SettingEntry& entry = setting_entry(setting);
    const QString stored = store_.value(key(setting)).toString();
    if (stored == QLatin1String("true") || stored == QLatin1String("false"))
        return stored == QLatin1String("true");
    return fallback_text(entry) == QLatin1String("true");
}

// A missing value fails the conversion like a damaged one. A stored 20000 is out of range for both
// number settings: Column gives 0, LogHeight gives nullopt.
std::optional<int> KeptSettings::number(Setting setting) const {
    const SettingEntry& entry = setting_entry(setting);
    bool ok = false;
    const int stored = store_.value(key(setting)).toString().toInt(&ok);
    if (ok && stored >= entry.low && stored <= entry.high) return stored;
    if (entry.fallback == nullptr) return std::nullopt;
    return QString::fromLatin1(entry.fallback).toInt();
}

QByteArray KeptSettings::bytes(Setting setting) const {
    return store_.value(key(setting)).toByteArray();
}

void KeptSettings::set(Setting setting, const QString& text) {
    store_.setValue(key(setting), text);
}

// Text must arrive as a QString: a bare string literal would pick this overload, because pointer
// to bool outranks a conversion to a class.
void KeptSettings::set(Setting setting, bool flag) {
    store_.setValue(key(setting), flag);
}

void KeptSettings::set(Setting setting, int number) {
    store_.setValue(key(setting), number);
}

void KeptSettings::set(Setting setting, const QByteArray& bytes) {
    store_.setValue(key(setting), bytes);
}

void KeptSettings::sync() {
    store_.sync();
}
