#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The UTF-8 form and list code of the texts one column of the result rows repeats (or another form
// of them, such as a CSV field's bytes, with no code), found by the identity of a text's data
// instead of its content. Most texts of a row are shared copies of a few
// hundred (the prefix database's regions and carriers, the status words, an input's path, a sheet's
// name): for those no character is read, converted or hashed again.
//
// Each entry keeps a copy of its text, so its data can neither be freed nor its address taken by
// another text while the entry lives; shared data is never changed in place (a write detaches). The
// same data address therefore means the same content. A text that does not fit any more is
// converted each time, into the caller's buffer.
class SharedTexts {
public:
    struct Found {
        std::string_view utf8;
        std::uint32_t code;
    };

    // The UTF-8 form and code of `text`; a text met for the first time gets its UTF-8 form from
    // convert(text, std::string&) and its code from code_of(std::string_view of that form). The
    // view stays valid while this table lives, or, for a text that no longer fits, while `overflow`
    // (where it is then converted) is left unchanged.
    template <typename Convert, typename CodeOf>
    Found find(const QString& text, Convert&& convert, CodeOf&& code_of, std::string& overflow) {
        const void* key = data_of(text);
        std::size_t at = slot_of(key);
        for (;;) {
            const Slot& slot = slots_[at];
            if (slot.key == key) return {std::string_view(slot.utf8, slot.size), slot.code};
            if (slot.key == nullptr) break;
            at = (at + 1) & (SLOTS - 1);
        }
        if (used_ == MAX_ENTRIES) {
            overflow.clear();
            convert(text, overflow);
            return {overflow, code_of(std::string_view(overflow))};
        }
        Held& held = held_[used_];
        held.text = text;
        held.utf8.clear();
        convert(text, held.utf8);
        const Found found{held.utf8, code_of(std::string_view(held.utf8))};
        // held_ never grows, so the bytes of its strings stay where they are.
        slots_[at] = {key, held.utf8.data(), static_cast<std::uint32_t>(held.utf8.size()), found.code};
        ++used_;
        return found;
    }

private:
    static constexpr int SLOT_BITS = 10;
    static constexpr std::size_t SLOTS = std::size_t(1) << SLOT_BITS;
    static constexpr std::size_t MAX_ENTRIES = SLOTS * 3 / 4;

    // What a lookup reads, in one place; the text and its bytes are held beside.
    struct Slot {
        const void* key = nullptr;
        const char* utf8 = nullptr;
        std::uint32_t size = 0;
        std::uint32_t code = 0;
    };
    struct Held {
        QString text;
        std::string utf8;
    };

    static const void* data_of(const QString& text) { return const_cast<QString&>(text).data_ptr(); }
    static std::size_t slot_of(const void* key) {
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
        return static_cast<std::size_t>(((bits >> 3) * 0x9E3779B97F4A7C15ULL) >> (64 - SLOT_BITS));
    }

    std::vector<Slot> slots_ = std::vector<Slot>(SLOTS);
    std::vector<Held> held_ = std::vector<Held>(MAX_ENTRIES);
    std::size_t used_ = 0;
};
