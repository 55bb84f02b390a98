#pragma once
// The value that crosses an automation boundary: empty, I2 (int16), I4 (int32),
// R8 (double), BOOL, BSTR (UTF-16 text as QString), or a reference to a caller's
// storage of one of those (an out-parameter a member writes back). Conversions
// between the kinds follow the usual automation coercions and report failure
// (type mismatch, overflow) instead of guessing. A Variant is a plain value:
// copy it freely; a by-reference Variant never owns what it points to.

#include <QtCore/QString>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace platform {

// The kinds of value. `Any` appears only as a parameter type ("any Variant").
enum class VarType { Empty, I2, I4, R8, Bool, BStr, Any };

// Readable name of a kind ("I4", "BSTR", ...), for messages and the control host.
const char* VarTypeName(VarType type);

// Why a conversion failed.
enum class CoerceError { None, TypeMismatch, Overflow };

class Variant {
public:
    Variant() = default;  // empty
    Variant(std::int16_t value) : m_value(value) {}
    Variant(std::int32_t value) : m_value(value) {}
    Variant(double value) : m_value(value) {}
    Variant(bool value) : m_value(value) {}
    Variant(QString value) : m_value(std::move(value)) {}
    Variant(const char* utf8) : m_value(QString::fromUtf8(utf8)) {}  // source literals are UTF-8
    // 64-bit `long` is not silently narrowed: use FromLong (checked) or cast to int32.
    Variant(long) = delete;

    // I4 when `value` fits in 32 bits; std::nullopt otherwise.
    static std::optional<Variant> FromLong(long value);

    // References to the caller's storage; the storage must outlive every use.
    // A `long` target is an I4 reference whose writes are range-checked.
    static Variant Ref(std::int16_t* target);
    static Variant Ref(std::int32_t* target);
    static Variant Ref(long* target);
    static Variant Ref(double* target);
    static Variant Ref(bool* target);
    static Variant Ref(QString* target);

    VarType Type() const;  // the kind of the value (of the referenced value when by-reference)
    bool IsByRef() const;
    bool IsEmpty() const { return Type() == VarType::Empty; }

    // The same value as a by-value Variant (reads through a reference).
    Variant Deref() const;

    // The value converted to `type` (by value), or the reason it cannot be:
    //  - numbers among themselves: exact, R8 to integers rounds half to even; out of
    //    range (or NaN/infinity) is Overflow;
    //  - BOOL is -1 (true) or 0 as a number; a number is true when non-zero;
    //  - numbers to BSTR in C-locale decimal (R8 shortest round-trip form); BSTR to a
    //    number must be a whole decimal number (surrounding blanks allowed), else
    //    TypeMismatch;
    //  - BOOL to BSTR is "True"/"False"; BSTR to BOOL accepts "true"/"false" in any
    //    case or a number;
    //  - empty becomes 0, FALSE or ""; nothing converts to empty but empty;
    //  - `Any` returns the value unchanged.
    struct Converted;
    Converted ConvertTo(VarType type) const;

    // Shorthands for ConvertTo; std::nullopt on any failure.
    std::optional<std::int16_t> ToI2() const;
    std::optional<std::int32_t> ToI4() const;
    std::optional<double> ToR8() const;
    std::optional<bool> ToBool() const;
    std::optional<QString> ToBStr() const;

    // Writes `value` through the reference, converted to the referenced kind.
    // TypeMismatch when this Variant is not a reference or the value does not convert;
    // Overflow when it does not fit (the target is then left unchanged).
    CoerceError Assign(const Variant& value) const;

    // The text a person reads: numbers plainly, BOOL as True/False, BSTR quoted with
    // \" and \\ escaped, empty as "(empty)". References show the referenced value.
    QString ToDisplayString() const;

    // Equal kind and equal value (references compare by the referenced value).
    friend bool operator==(const Variant& a, const Variant& b);

private:
    using Storage = std::variant<std::monostate, std::int16_t, std::int32_t, double, bool,
                                 QString, std::int16_t*, std::int32_t*, long*, double*, bool*,
                                 QString*>;
    explicit Variant(Storage storage) : m_value(std::move(storage)) {}

    Storage m_value;
};

struct Variant::Converted {
    Variant value;
    CoerceError error = CoerceError::None;
    bool ok() const { return error == CoerceError::None; }
};

// A C++ argument as a Variant (used by the Call and FireEvent helpers): a `long`
// that does not fit I4 becomes R8, so converting it to I4 reports Overflow rather
// than truncating.
inline Variant ToVariant(const Variant& value) { return value; }
Variant ToVariant(long value);
template <class A> Variant ToVariant(const A& value) { return Variant(value); }

}  // namespace platform
