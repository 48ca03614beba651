#pragma once

#include "input/cell_reader.h"

#include <QByteArray>
#include <QSettings>
#include <QString>

#include <optional>

// Every choice the window keeps from one run to the next, in one table: its key in the settings
// store, its type, and what a missing or unfit stored value falls back to. A stored value that no
// longer fits (an item that is gone, a number out of range, a damaged entry) never reaches a control.
enum class Setting {
    Output,       // the output folder of the last job that passed its checks
    LastInput,    // the folder the file and folder choosers start in
    Format,       // the result files' format
    Encoding,     // the text inputs' encoding
    Dedup,        // the de-duplication
    Extraction,   // the extraction mode
    Layout,       // the result layout (号码清单, 原表加列)
    PageSize,     // the result list's rows per page
    Recursive,    // walk chosen folders into their sub-folders
    Preserve,     // keep the folder structure (only with Recursive)
    KeepInvalid,  // keep invalid candidates as rows
    Column,       // the one column read, 0 for every column
    LogHeight,    // the log panel's height
    Geometry,     // the window's size and place
    UpdateUrl,    // the address "在线更新" downloads from; empty: the build's
};

enum class SettingType {
    Text,    // any text
    Choice,  // the stored name of one of a combo box's items
    Flag,    // "true" or "false"
    Number,  // a whole number from `low` to `high`
    Bytes,   // the window's geometry as the toolkit saves it
};

struct SettingEntry {
    Setting setting;
    const char* key;
    SettingType type;
    // The value, as stored, that a missing or unfit one falls back to; nullptr: none, the control
    // keeps what the layout gave it.
    const char* fallback;
    int low = 0;
    int high = 0;
};

inline constexpr SettingEntry SETTINGS[] = {
    {Setting::Output, "output", SettingType::Text, ""},
    {Setting::LastInput, "last_input", SettingType::Text, ""},
    {Setting::Format, "format", SettingType::Choice, "csv"},
    {Setting::Encoding, "encoding", SettingType::Choice, "auto"},
    {Setting::Dedup, "dedup", SettingType::Choice, "none"},
    // Under the name, and with the values, that every earlier version wrote.
    {Setting::Extraction, "strict", SettingType::Choice, "false"},
    {Setting::Layout, "layout", SettingType::Choice, "list"},
    {Setting::PageSize, "page_size", SettingType::Choice, "500"},
    {Setting::Recursive, "recursive", SettingType::Flag, "false"},
    {Setting::Preserve, "preserve", SettingType::Flag, "false"},
    {Setting::KeepInvalid, "keep_invalid", SettingType::Flag, "true"},
    {Setting::Column, "column", SettingType::Number, "0", 0, MAX_COLUMNS},
    {Setting::LogHeight, "log_height", SettingType::Number, nullptr, 0, 10000},
    {Setting::Geometry, "geometry", SettingType::Bytes, nullptr},
    {Setting::UpdateUrl, "update_url", SettingType::Text, ""},
};

// The toolkit's settings store for the program's names, read and written through SETTINGS only.
class KeptSettings {
public:
    KeptSettings();

    // A Text or Choice: the stored text, or the fallback when none is stored. A Choice is checked
    // against its combo box's items where it is put back.
    QString text(Setting setting) const;
    // A Flag: the stored one when it is "true" or "false", else the fallback.
    bool flag(Setting setting) const;
    // A Number: the stored one when it is a whole number in range, else the fallback; none without one.
    std::optional<int> number(Setting setting) const;
    // Bytes as stored; empty when none are.
    QByteArray bytes(Setting setting) const;

    void set(Setting setting, const QString& text);
    void set(Setting setting, bool flag);
    void set(Setting setting, int number);
    void set(Setting setting, const QByteArray& bytes);
    // Writes every change to permanent storage.
    void sync();

private:
    QSettings store_;
};

// The entry of `setting`.
const SettingEntry& setting_entry(Setting setting);
