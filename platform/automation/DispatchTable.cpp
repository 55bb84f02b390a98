/*
 * Resolves and calls members of one control class through a list of entries. Invoke works in a
 * fixed order: it resolves the DISPID and kind, checks the argument count, then checks or converts
 * each argument in turn. It checks the object only after that and finally calls the entry's
 * invoker. Any failure stops at the first problem and comes back as a DispatchResult with a code
 * and text. The name functions turn kinds and codes into the words used in those texts.
 */
#include "platform/automation/DispatchTable.h"

namespace platform {

const char* DispatchKindName(DispatchKind kind)
{
    switch (kind) {
    case DispatchKind::Method: return "method";
    case DispatchKind::PropertyGet: return "property get";
    case DispatchKind::PropertyPut: return "property put";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

std::string ParamTypeName(const ParamType& type)
{
    std::string name = VarTypeName(type.type);
    // A by-reference parameter is marked by a trailing '*' after its type name.
    if (type.byRef)
        name += '*';
    return name;
}

const char* DispatchCodeName(DispatchCode code)
{
    switch (code) {
    case DispatchCode::Ok: return "ok";
    case DispatchCode::UnknownName: return "unknown name";
    case DispatchCode::MemberNotFound: return "member not found";
    case DispatchCode::BadParamCount: return "bad parameter count";
    case DispatchCode::TypeMismatch: return "type mismatch";
    case DispatchCode::Overflow: return "overflow";
    case DispatchCode::MemberFailed: return "member failed";
    }
    return "?";
}

// Leaves code at Ok and argIndex at -1.
DispatchResult DispatchResult::Value(Variant value)
{
    DispatchResult r;
    r.value = std::move(value);
    return r;
}

DispatchResult DispatchResult::Error(DispatchCode code, std::string text, int argIndex)
{
    DispatchResult r;
    r.code = code;
    r.text = std::move(text);
    r.argIndex = argIndex;
    return r;
}

DispatchTable::DispatchTable(std::type_index objectClass, std::vector<DispatchEntry> entries)
    : m_class(objectClass), m_entries(std::move(entries))
{
}

const DispatchEntry* DispatchTable::Find(DispId dispid, DispatchKind kind) const
{
    // A linear search. When two entries share a DISPID and kind, the first one in build order
    // wins.
    for (const DispatchEntry& e : m_entries)
        if (e.dispid == dispid && e.kind == kind)
            return &e;
    return nullptr;
}

const DispatchEntry* DispatchTable::Resolve(DispId dispid, DispatchKind kind) const
{
    if (const DispatchEntry* e = Find(dispid, kind))
        return e;
    // A method call falls back to a property get of the same DISPID.
    if (kind == DispatchKind::Method)
        return Find(dispid, DispatchKind::PropertyGet);
    // A property get falls back to a method only if that method returns something. A property put
    // has no fallback.
    if (kind == DispatchKind::PropertyGet) {
        const DispatchEntry* e = Find(dispid, DispatchKind::Method);
        if (e && e->result.type != VarType::Empty)
            return e;
    }
    return nullptr;
}

std::optional<DispId> DispatchTable::FindId(QStringView name) const
{
    // Returns the first entry whose name matches without case, whatever its kind.
    for (const DispatchEntry& e : m_entries)
        if (QStringView(e.name).compare(name, Qt::CaseInsensitive) == 0)
            return e.dispid;
    return std::nullopt;
}

DispatchResult DispatchTable::Invoke(void* object, DispId dispid, DispatchKind kind,
                                     std::span<const Variant> args) const
{
    const DispatchEntry* entry = Resolve(dispid, kind);
    if (!entry)
        return DispatchResult::Error(DispatchCode::MemberNotFound,
                                     "no " + std::string(DispatchKindName(kind)) + " with DISPID " +
                                         std::to_string(dispid));
    auto what = [entry] { return entry->name.toStdString(); };
    // The count must match exactly, as no parameter is optional. Two parameters and three
    // arguments give "X takes 2 argument(s), 3 given".
    if (args.size() != entry->params.size())
        return DispatchResult::Error(DispatchCode::BadParamCount,
                                     what() + " takes " + std::to_string(entry->params.size()) +
                                         " argument(s), " + std::to_string(args.size()) +
                                         " given");
    std::vector<Variant> converted;
    converted.reserve(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        const ParamType& param = entry->params[i];
        const Variant& arg = args[i];
        const int index = static_cast<int>(i);
        // A by-reference argument for a by-reference parameter is passed unconverted, so the
        // member writes to the caller's storage; its kind must match exactly. A value argument for
        // such a parameter goes through conversion instead.
        if (param.byRef && arg.IsByRef()) {
            if (arg.Type() != param.type)
                return DispatchResult::Error(
                    DispatchCode::TypeMismatch,
                    what() + ": argument " + std::to_string(i + 1) + " must be a reference to " +
                        VarTypeName(param.type),
                    index);
            converted.push_back(arg);
            continue;
        }
        Variant::Converted c = arg.ConvertTo(param.type);
        // Overflow keeps its own code; every other conversion failure becomes TypeMismatch. The
        // text counts from 1 but argIndex from 0, so the first argument reads "argument 1" with
        // argIndex 0.
        if (!c.ok())
            return DispatchResult::Error(
                c.error == CoerceError::Overflow ? DispatchCode::Overflow
                                                 : DispatchCode::TypeMismatch,
                what() + ": argument " + std::to_string(i + 1) + " (" +
                    arg.ToDisplayString().toStdString() + ") does not convert to " +
                    VarTypeName(param.type),
                index);
        converted.push_back(std::move(c.value));
    }
    // The object is checked only after all arguments pass, so argument errors are reported even
    // without an object.
    if (!object)
        return DispatchResult::Error(DispatchCode::MemberFailed, what() + ": no object");
    // The invoker's result, success or failure, is returned unchanged.
    return entry->invoker(object, converted);
}

}  // namespace platform
