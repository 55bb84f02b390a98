/*
 * Implements the Variant conversions. The value sits in one std::variant whose alternative index
 * also encodes the kind: indices 1–5 hold values, and 6–11 hold pointers to the caller's storage,
 * in the same kind order. ConvertTo first reads through any reference. It then passes the stored
 * value to one of three helpers, chosen by its C++ type (integer, double or text), which builds
 * the result in the target kind or reports TypeMismatch or Overflow. The To* shorthands, Assign,
 * ToDisplayString and equality are all built on ConvertTo and Deref.
 */
#include "platform/automation/Variant.h"

#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>

#include <cmath>
#include <limits>
#include <type_traits>

namespace platform {

const char* VarTypeName(VarType type)
{
    switch (type) {
    case VarType::Empty: return "EMPTY";
    case VarType::I2: return "I2";
    case VarType::I4: return "I4";
    case VarType::R8: return "R8";
    case VarType::Bool: return "BOOL";
    case VarType::BStr: return "BSTR";
    case VarType::Any: return "VARIANT";
    }
    // Reached only by a VarType value outside the enumerators, such as an integer cast to the
    // enum.
    return "?";
}

namespace {

using Converted = Variant::Converted;

// A failure carries an empty Variant, so callers must check the error before using the value.
Converted Fail(CoerceError error) { return Converted{Variant(), error}; }
Converted Done(Variant v) { return Converted{std::move(v), CoerceError::None}; }

// An integer value of the target kind, or Overflow.
Converted FromInteger(std::int64_t value, VarType to)
{
    // Each integer source (int16, int32, bool as -1/0, empty as 0) and each rounded double ends up
    // here. For example, 40000 to I2 exceeds 32767 and gives Overflow, while 40000 to I4 succeeds.
    switch (to) {
    case VarType::I2:
        if (value < std::numeric_limits<std::int16_t>::min() ||
            value > std::numeric_limits<std::int16_t>::max())
            return Fail(CoerceError::Overflow);
        return Done(Variant(static_cast<std::int16_t>(value)));
    case VarType::I4:
        if (value < std::numeric_limits<std::int32_t>::min() ||
            value > std::numeric_limits<std::int32_t>::max())
            return Fail(CoerceError::Overflow);
        return Done(Variant(static_cast<std::int32_t>(value)));
    case VarType::R8: return Done(Variant(static_cast<double>(value)));
    // Any non-zero value is true, so -1, 1 and 5 all become TRUE.
    case VarType::Bool: return Done(Variant(value != 0));
    case VarType::BStr: return Done(Variant(QString::number(value)));
    default: return Fail(CoerceError::TypeMismatch);
    }
}

Converted FromDouble(double value, VarType to)
{
    switch (to) {
    case VarType::I2:
    case VarType::I4: {
        // NaN and infinity are rejected before rounding, because converting them to an integer
        // type would be undefined.
        if (!std::isfinite(value))
            return Fail(CoerceError::Overflow);
        // Round half to even, the automation rule for fractional values.
        const double rounded = std::nearbyint(value);
        // This check limits the value to the int32 range so that the int64 cast below is defined.
        // The I2 range is checked afterwards in FromInteger. For example, 40000.0 passes here and
        // then fails as Overflow there, while 1e12 fails here.
        if (rounded < -2147483648.0 || rounded > 2147483647.0)
            return Fail(CoerceError::Overflow);
        return FromInteger(static_cast<std::int64_t>(rounded), to);
    }
    case VarType::R8: return Done(Variant(value));
    case VarType::Bool: return Done(Variant(value != 0.0));
    case VarType::BStr:
        // Uses the shortest text that reads back to the same double, so 4.5 gives "4.5" and not a
        // padded fixed-precision form.
        return Done(Variant(QString::number(value, 'g', QLocale::FloatingPointShortest)));
    default: return Fail(CoerceError::TypeMismatch);
    }
}

Converted FromText(const QString& text, VarType to)
{
    // Parsing uses the trimmed text, but a BSTR target gets the original text with its blanks
    // kept.
    const QString trimmed = text.trimmed();
    switch (to) {
    case VarType::BStr: return Done(Variant(text));
    case VarType::I2:
    case VarType::I4: {
        bool ok = false;
        // Plain decimal integers take this path first: "104" becomes 104, which is then
        // range-checked for the target kind.
        const qlonglong value = trimmed.toLongLong(&ok, 10);
        if (ok)
            return FromInteger(value, to);
        // A number written with a fraction or exponent still converts (rounded).
        const double d = trimmed.toDouble(&ok);
        if (ok)
            return FromDouble(d, to);
        // Digits only but too long for 64 bits: out of range, not malformed.
        static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
        return Fail(digits.match(trimmed).hasMatch() ? CoerceError::Overflow
                                                      : CoerceError::TypeMismatch);
    }
    case VarType::R8: {
        bool ok = false;
        const double d = trimmed.toDouble(&ok);
        // A parse that is not finite is refused as TypeMismatch here, while integer targets report
        // a non-finite number as Overflow.
        if (!ok || !std::isfinite(d))
            return Fail(CoerceError::TypeMismatch);
        return Done(Variant(d));
    }
    case VarType::Bool: {
        // For example, "TRUE" and " false " are accepted by name, "0" and "0.0" give false, "2"
        // gives true, and "yes" gives TypeMismatch.
        if (trimmed.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return Done(Variant(true));
        if (trimmed.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return Done(Variant(false));
        bool ok = false;
        const double d = trimmed.toDouble(&ok);
        if (!ok)
            return Fail(CoerceError::TypeMismatch);
        return Done(Variant(d != 0.0));
    }
    default: return Fail(CoerceError::TypeMismatch);
    }
}

}  // namespace

std::optional<Variant> Variant::FromLong(long value)
{
    // Where long is 32 bits this check always passes. Where long is 64 bits, 1L << 33 returns
    // std::nullopt.
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return Variant(static_cast<std::int32_t>(value));
}

// The pointer's static type selects the Storage alternative, so each overload produces its own
// by-reference index (6 to 11).
Variant Variant::Ref(std::int16_t* target) { return Variant(Storage(target)); }
Variant Variant::Ref(std::int32_t* target) { return Variant(Storage(target)); }
Variant Variant::Ref(long* target) { return Variant(Storage(target)); }
Variant Variant::Ref(double* target) { return Variant(Storage(target)); }
Variant Variant::Ref(bool* target) { return Variant(Storage(target)); }
Variant Variant::Ref(QString* target) { return Variant(Storage(target)); }

VarType Variant::Type() const
{
    // The cases follow the Storage order: a value kind and its pointer share a kind, and a long*
    // (index 8) reports I4.
    switch (m_value.index()) {
    case 1: case 6: return VarType::I2;
    case 2: case 7: case 8: return VarType::I4;
    case 3: case 9: return VarType::R8;
    case 4: case 10: return VarType::Bool;
    case 5: case 11: return VarType::BStr;
    default: return VarType::Empty;
    }
}

// This holds because every pointer alternative is declared after every value alternative in
// Storage.
bool Variant::IsByRef() const { return m_value.index() >= 6; }

Variant Variant::Deref() const
{
    // Reading through a long* with 8589934592 yields R8 8589934592.0 instead of a truncated I4.
    return std::visit(
        [](const auto& v) -> Variant {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return Variant();
            else if constexpr (std::is_same_v<T, long*>)
                // A long target holding more than 32 bits reads as R8, so that using it
                // as I4 reports Overflow.
                return ToVariant(*v);
            else if constexpr (std::is_pointer_v<T>)
                return Variant(*v);
            else
                return Variant(v);
        },
        m_value);
}

Variant::Converted Variant::ConvertTo(VarType type) const
{
    // A reference is converted through a by-value copy, so converting never writes the caller's
    // storage.
    if (IsByRef())
        return Deref().ConvertTo(type);
    if (type == VarType::Any)
        return Done(*this);
    // Only empty converts to Empty: a number or text asking for Empty is a TypeMismatch.
    if (type == VarType::Empty)
        return IsEmpty() ? Done(Variant()) : Fail(CoerceError::TypeMismatch);
    return std::visit(
        [type](const auto& v) -> Converted {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                // Empty becomes "" as text, and 0, 0.0 or FALSE through FromInteger(0).
                if (type == VarType::BStr)
                    return Done(Variant(QString()));
                return FromInteger(0, type);
            } else if constexpr (std::is_same_v<T, bool>) {
                if (type == VarType::BStr)
                    return Done(Variant(QString::fromLatin1(v ? "True" : "False")));
                // TRUE is -1, so it gives I2 -1, I4 -1 or R8 -1.0. Converting it to Bool gives
                // FROM -1 back to true.
                return FromInteger(v ? -1 : 0, type);
            } else if constexpr (std::is_same_v<T, double>) {
                return FromDouble(v, type);
            } else if constexpr (std::is_same_v<T, QString>) {
                return FromText(v, type);
            } else if constexpr (std::is_integral_v<T>) {
                return FromInteger(v, type);
            } else {
                return Fail(CoerceError::TypeMismatch);  // references are handled above
            }
        },
        m_value);
}

std::optional<std::int16_t> Variant::ToI2() const
{
    Converted c = ConvertTo(VarType::I2);
    if (!c.ok())
        return std::nullopt;
    // std::get cannot throw here, because every successful conversion to I2 is built from an
    // int16_t. The other To* shorthands rely on the same rule for their own kinds.
    return std::get<std::int16_t>(c.value.m_value);
}

std::optional<std::int32_t> Variant::ToI4() const
{
    Converted c = ConvertTo(VarType::I4);
    if (!c.ok())
        return std::nullopt;
    return std::get<std::int32_t>(c.value.m_value);
}

std::optional<double> Variant::ToR8() const
{
    Converted c = ConvertTo(VarType::R8);
    if (!c.ok())
        return std::nullopt;
    return std::get<double>(c.value.m_value);
}

std::optional<bool> Variant::ToBool() const
{
    Converted c = ConvertTo(VarType::Bool);
    if (!c.ok())
        return std::nullopt;
    return std::get<bool>(c.value.m_value);
}

std::optional<QString> Variant::ToBStr() const
{
    Converted c = ConvertTo(VarType::BStr);
    if (!c.ok())
        return std::nullopt;
    return std::get<QString>(c.value.m_value);
}

CoerceError Variant::Assign(const Variant& value) const
{
    // A by-value Variant has no target to write to.
    if (!IsByRef())
        return CoerceError::TypeMismatch;
    // Type() of a reference is the referenced kind (I4 for long*), so an out-of-range value fails
    // here before anything is written.
    Converted c = value.ConvertTo(Type());
    if (!c.ok())
        return c.error;
    const Storage& converted = c.value.m_value;
    switch (m_value.index()) {
    case 6: *std::get<std::int16_t*>(m_value) = std::get<std::int16_t>(converted); break;
    case 7: *std::get<std::int32_t*>(m_value) = std::get<std::int32_t>(converted); break;
    // A long target receives the checked int32 value, widened.
    case 8: *std::get<long*>(m_value) = std::get<std::int32_t>(converted); break;
    case 9: *std::get<double*>(m_value) = std::get<double>(converted); break;
    case 10: *std::get<bool*>(m_value) = std::get<bool>(converted); break;
    case 11: *std::get<QString*>(m_value) = std::get<QString>(converted); break;
    default: return CoerceError::TypeMismatch;
    }
    return CoerceError::None;
}

QString Variant::ToDisplayString() const
{
    // Dereferencing first lets references display their current value.
    const Variant v = Deref();
    switch (v.Type()) {
    case VarType::Empty: return QStringLiteral("(empty)");
    case VarType::BStr: {
        QString text = std::get<QString>(v.m_value);
        // Backslashes are escaped first, so that the backslashes added for quotes and control
        // characters are not doubled again. For example, a"b displays as "a\"b".
        text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        text.replace(QLatin1Char('"'), QLatin1String("\\\""));
        text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
        text.replace(QLatin1Char('\t'), QLatin1String("\\t"));
        return QLatin1Char('"') + text + QLatin1Char('"');
    }
    // Numbers, BOOL and empty all convert to BSTR, so the optional always holds a value here. For
    // example, true gives "True" and 4.5 gives "4.5".
    default: return *v.ToBStr();
    }
}

bool operator==(const Variant& a, const Variant& b)
{
    // Equality compares the Storage alternatives, so the kind counts: I2 5 differs from I4 5, and
    // R8 7.0 differs from I4 7.
    const Variant da = a.Deref();
    const Variant db = b.Deref();
    return da.m_value == db.m_value;
}

Variant ToVariant(long value)
{
    // Values that do not fit become R8, so a later conversion to I4 reports Overflow.
    if (std::optional<Variant> v = Variant::FromLong(value))
        return *v;
    return Variant(static_cast<double>(value));
}

}  // namespace platform
