#pragma once

#include <QString>

#include <cstdint>

// One raw value as the cell reader delivers it: no value, a boolean, an integer, a double, a date or
// time (XLSX only, already in its ISO text form), or text.
class Value {
public:
    enum class Kind : std::uint8_t { None, Bool, Int, Double, DateTime, Text };

    Value() = default;
    static Value boolean(bool b) {
        Value v(Kind::Bool);
        v.int_ = b ? 1 : 0;
        return v;
    }
    static Value integer(qint64 i) {
        Value v(Kind::Int);
        v.int_ = i;
        return v;
    }
    static Value real(double d) {
        Value v(Kind::Double);
        v.double_ = d;
        return v;
    }
    static Value date_time(QString iso) {
        Value v(Kind::DateTime);
        v.text_ = std::move(iso);
        return v;
    }
    static Value text(QString s) {
        Value v(Kind::Text);
        v.text_ = std::move(s);
        return v;
    }

    Kind kind() const noexcept { return kind_; }
    bool is_none() const noexcept { return kind_ == Kind::None; }
    // No value and booleans have no text form: they never yield candidates.
    bool has_text_form() const noexcept { return kind_ != Kind::None && kind_ != Kind::Bool; }

    bool as_bool() const noexcept { return int_ != 0; }
    qint64 as_int() const noexcept { return int_; }
    double as_double() const noexcept { return double_; }
    // The text of a Text or DateTime value.
    const QString& as_text() const noexcept { return text_; }

    // The text form: the text itself, the decimal digits of an integer, the shortest round-trip
    // form of a double (double_text), the ISO form of a date or time; empty for none and booleans.
    QString text_form() const;

    // Reuse this object's storage for a text value (avoids reallocating in readers' hot loops).
    void set_text(const QString& s) {
        kind_ = Kind::Text;
        text_ = s;
    }
    void set_date_time(const QString& iso) {
        kind_ = Kind::DateTime;
        text_ = iso;
    }
    void set_none() {
        kind_ = Kind::None;
        text_.clear();
    }

    bool operator==(const Value& o) const;
    bool operator!=(const Value& o) const { return !(*this == o); }

private:
    explicit Value(Kind k) : kind_(k) {}

    Kind kind_ = Kind::None;
    qint64 int_ = 0;
    double double_ = 0.0;
    QString text_;
};

// Shortest decimal text that reads back as the same double. Positional with at least one digit after
// the point when the power of ten of the leading digit lies in -4..15 ("13800138000.0", "12.5",
// "0.0001"); otherwise mantissa, "e", sign and at least two exponent digits ("1e+16", "1.38e+20",
// "1e-05"). Not-a-number and the infinities read "nan", "inf", "-inf".
QString double_text(double d);

// The same text written as ASCII into `out` (room for DOUBLE_TEXT_MAX characters, no terminator);
// returns its length. For hot loops that must not allocate.
constexpr int DOUBLE_TEXT_MAX = 32;
int write_double_text(double d, char* out);
