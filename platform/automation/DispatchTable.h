#pragma once
// The dispatch table of one control class: its members by dispatch identifier
// (DISPID) and name, their kind (method, property get, property put), parameter and
// result types and the code that calls them. Names match without regard to case
// ("callapi" finds "CallAPI"). A table is built once (see DispatchTableBuilder.h)
// and then only read: reading and invoking are safe from any thread, though the
// members themselves normally belong to the control's thread. Failures come back as
// a DispatchResult code, never as an exception.

#include "platform/automation/Variant.h"

#include <QtCore/QString>
#include <QtCore/QStringView>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <typeindex>
#include <vector>

namespace platform {

using DispId = std::int32_t;

// Standard identifier of the about box every control offers.
inline constexpr DispId kDispIdAboutBox = -552;

enum class DispatchKind { Method, PropertyGet, PropertyPut };

const char* DispatchKindName(DispatchKind kind);

// A parameter or result type: a kind, passed by value or by reference (out-parameter).
struct ParamType {
    VarType type = VarType::Empty;
    bool byRef = false;

    friend bool operator==(const ParamType&, const ParamType&) = default;
};

// "I4", "BSTR*", "VARIANT" ...
std::string ParamTypeName(const ParamType& type);

enum class DispatchCode {
    Ok,
    UnknownName,     // no member has that name
    MemberNotFound,  // no member of that DISPID and kind
    BadParamCount,   // the number of arguments differs from the member's parameters
    TypeMismatch,    // an argument does not convert to its parameter's type
    Overflow,        // an argument or the result does not fit its type
    MemberFailed,    // the member threw; the text says what
};

const char* DispatchCodeName(DispatchCode code);

// The outcome of one invoke: the result value, or a code with a readable text and,
// for TypeMismatch and Overflow of an argument, the argument's index (0-based).
struct DispatchResult {
    DispatchCode code = DispatchCode::Ok;
    Variant value;
    int argIndex = -1;
    std::string text;

    bool ok() const { return code == DispatchCode::Ok; }
    static DispatchResult Value(Variant value);
    static DispatchResult Error(DispatchCode code, std::string text, int argIndex = -1);
};

// Calls one member on an object. `object` is the control (the class the table was
// built for); `args` have already been checked for count and converted to the
// parameter types (by-reference arguments are references of the exact kind or values).
using DispatchInvoker =
    std::function<DispatchResult(void* object, std::span<const Variant> args)>;

struct DispatchEntry {
    DispId dispid = 0;
    QString name;
    DispatchKind kind = DispatchKind::Method;
    std::vector<ParamType> params;
    ParamType result;  // VarType::Empty for none
    DispatchInvoker invoker;
};

class DispatchTable {
public:
    DispatchTable() = default;
    DispatchTable(std::type_index objectClass, std::vector<DispatchEntry> entries);

    // The class whose members the invokers call.
    std::type_index ObjectClass() const { return m_class; }
    const std::vector<DispatchEntry>& Entries() const { return m_entries; }

    const DispatchEntry* Find(DispId dispid, DispatchKind kind) const;
    // The entry an invoke of `kind` reaches: an exact match, else a method called as a
    // property get without arguments, or a property get called as a method.
    const DispatchEntry* Resolve(DispId dispid, DispatchKind kind) const;

    // DISPID of the member named `name`, compared without case.
    std::optional<DispId> FindId(QStringView name) const;

    // Checks the argument count, converts each argument to its parameter type and
    // calls the member on `object`. Arguments are in declaration order (first first).
    // A by-reference parameter takes a reference of its exact kind (written back) or
    // a value (the member writes into a temporary that is dropped).
    DispatchResult Invoke(void* object, DispId dispid, DispatchKind kind,
                          std::span<const Variant> args) const;

private:
    std::type_index m_class = typeid(void);
    std::vector<DispatchEntry> m_entries;
};

}  // namespace platform
