#pragma once
// Builds a control class's dispatch table from its C++ members: parameter and
// result types are deduced from the member function pointers, so a control lists
// each member once:
//
//     const platform::DispatchTable& CCorvinaCtrl::Dispatch()
//     {
//         static const platform::DispatchTable table =
//             platform::DispatchTableBuilder<CCorvinaCtrl>()
//                 .Method(1, "CreateServer", &CCorvinaCtrl::CreateServer)
//                 .Method(9, "GetHostName", &CCorvinaCtrl::GetHostName)
//                 .Property(1, "filetotle", &CKelvaneCtrl::GetFiletotle,
//                           &CKelvaneCtrl::SetFiletotle)
//                 .Build();
//         return table;
//     }
//
// Supported parameter types: short/int16_t (I2), int/int32_t and long (I4; a long
// result or out-value that does not fit 32 bits is an Overflow), double (R8), bool
// (BOOL), QString or const QString& (BSTR), platform::Variant (any), and pointers to
// any of those but Variant for by-reference out-parameters (long* is I4 by
// reference). Results: void or any of the value types. Members may be const; a
// lambda or function taking (T&, args...) works as well. Build on one thread.

#include "platform/automation/DispatchTable.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>

namespace platform {

namespace automation_detail {

// How a C++ value type maps onto a Variant kind.
template <class V> struct ValueTraits;

template <> struct ValueTraits<std::int16_t> {
    static constexpr VarType kType = VarType::I2;
    static std::int16_t FromVariant(const Variant& v) { return v.ToI2().value_or(0); }
    static std::optional<Variant> ToVariant(std::int16_t v) { return Variant(v); }
};
template <> struct ValueTraits<std::int32_t> {
    static constexpr VarType kType = VarType::I4;
    static std::int32_t FromVariant(const Variant& v) { return v.ToI4().value_or(0); }
    static std::optional<Variant> ToVariant(std::int32_t v) { return Variant(v); }
};
template <> struct ValueTraits<long> {
    static constexpr VarType kType = VarType::I4;
    static long FromVariant(const Variant& v) { return v.ToI4().value_or(0); }
    static std::optional<Variant> ToVariant(long v) { return Variant::FromLong(v); }
};
template <> struct ValueTraits<double> {
    static constexpr VarType kType = VarType::R8;
    static double FromVariant(const Variant& v) { return v.ToR8().value_or(0.0); }
    static std::optional<Variant> ToVariant(double v) { return Variant(v); }
};
template <> struct ValueTraits<bool> {
    static constexpr VarType kType = VarType::Bool;
    static bool FromVariant(const Variant& v) { return v.ToBool().value_or(false); }
    static std::optional<Variant> ToVariant(bool v) { return Variant(v); }
};
template <> struct ValueTraits<QString> {
    static constexpr VarType kType = VarType::BStr;
    static QString FromVariant(const Variant& v) { return v.ToBStr().value_or(QString()); }
    static std::optional<Variant> ToVariant(const QString& v) { return Variant(v); }
};
template <> struct ValueTraits<Variant> {
    static constexpr VarType kType = VarType::Any;
    static Variant FromVariant(const Variant& v) { return v; }
    static std::optional<Variant> ToVariant(const Variant& v) { return v.Deref(); }
};

// One parameter: its type, the storage the call uses and the write-back afterwards.
template <class P> struct Param {
    static_assert(!std::is_lvalue_reference_v<P> || std::is_const_v<std::remove_reference_t<P>>,
                  "out-parameters are pointers (QString*, long*...), not references");
    using V = std::remove_cvref_t<P>;
    static constexpr ParamType kType{ValueTraits<V>::kType, false};
    using Holder = V;
    static Holder Load(const Variant& arg) { return ValueTraits<V>::FromVariant(arg); }
    static Holder& Pass(Holder& holder) { return holder; }
    static CoerceError WriteBack(const Variant&, const Holder&) { return CoerceError::None; }
};

template <class V> struct Param<V*> {
    static_assert(!std::is_same_v<std::remove_cv_t<V>, Variant>,
                  "a Variant out-parameter is not supported; use a typed pointer");
    static_assert(!std::is_const_v<V>, "out-parameters point to writable storage");
    static constexpr ParamType kType{ValueTraits<V>::kType, true};
    using Holder = V;
    static Holder Load(const Variant& arg) { return ValueTraits<V>::FromVariant(arg.Deref()); }
    static Holder* Pass(Holder& holder) { return &holder; }
    static CoerceError WriteBack(const Variant& arg, const Holder& holder)
    {
        if (!arg.IsByRef())
            return CoerceError::None;  // a value was passed: the out-value is dropped
        std::optional<Variant> value = ValueTraits<V>::ToVariant(holder);
        if (!value)
            return CoerceError::Overflow;
        return arg.Assign(*value);
    }
};

template <class R> constexpr ParamType ResultType()
{
    if constexpr (std::is_void_v<R>)
        return ParamType{};
    else
        return ParamType{ValueTraits<std::remove_cvref_t<R>>::kType, false};
}

template <class R, class... Args> struct Signature {
    using Result = R;
    using ArgsTuple = std::tuple<Args...>;
    static std::vector<ParamType> Params() { return {Param<Args>::kType...}; }
};

// Signature of a member function pointer or of a callable taking (T&, args...).
template <class T, class F, class = void> struct CallableTraits;

#define PLATFORM_AUTOMATION_MEMBER_TRAITS(QUALIFIERS)                                   \
    template <class T, class C, class R, class... Args>                                \
    struct CallableTraits<T, R (C::*)(Args...) QUALIFIERS, void> {                     \
        static_assert(std::is_base_of_v<C, T>, "member of another class");             \
        using Sig = Signature<R, Args...>;                                             \
    };
PLATFORM_AUTOMATION_MEMBER_TRAITS()
PLATFORM_AUTOMATION_MEMBER_TRAITS(const)
PLATFORM_AUTOMATION_MEMBER_TRAITS(noexcept)
PLATFORM_AUTOMATION_MEMBER_TRAITS(const noexcept)
#undef PLATFORM_AUTOMATION_MEMBER_TRAITS

template <class R, class Self, class... Args> struct FreeSignature {
    using Sig = Signature<R, Args...>;
};
template <class F> struct LambdaTraits;
template <class L, class R, class Self, class... Args>
struct LambdaTraits<R (L::*)(Self, Args...) const> : FreeSignature<R, Self, Args...> {};
template <class L, class R, class Self, class... Args>
struct LambdaTraits<R (L::*)(Self, Args...)> : FreeSignature<R, Self, Args...> {};

template <class T, class R, class Self, class... Args>
struct CallableTraits<T, R (*)(Self, Args...), void> : FreeSignature<R, Self, Args...> {};
template <class T, class L>
struct CallableTraits<T, L, std::void_t<decltype(&L::operator())>>
    : LambdaTraits<decltype(&L::operator())> {};

template <class T, class F, class R, class... Args, std::size_t... I>
DispatchResult CallWith(T& object, const F& fn, std::span<const Variant> args,
                        std::tuple<Args...>*, std::index_sequence<I...>)
{
    (void)args;  // unused by members without parameters
    std::tuple<typename Param<Args>::Holder...> holders{Param<Args>::Load(args[I])...};
    Variant result;
    if constexpr (std::is_void_v<R>) {
        std::invoke(fn, object, Param<Args>::Pass(std::get<I>(holders))...);
    } else {
        std::optional<Variant> value = ValueTraits<std::remove_cvref_t<R>>::ToVariant(
            std::invoke(fn, object, Param<Args>::Pass(std::get<I>(holders))...));
        if (!value)
            return DispatchResult::Error(DispatchCode::Overflow, "result does not fit its type");
        result = std::move(*value);
    }
    int failedArg = -1;
    CoerceError failure = CoerceError::None;
    (
        [&] {
            CoerceError e = Param<Args>::WriteBack(args[I], std::get<I>(holders));
            if (e != CoerceError::None && failedArg < 0) {
                failedArg = static_cast<int>(I);
                failure = e;
            }
        }(),
        ...);
    if (failedArg >= 0)
        return DispatchResult::Error(failure == CoerceError::Overflow ? DispatchCode::Overflow
                                                                      : DispatchCode::TypeMismatch,
                                     "out-parameter could not be written back", failedArg);
    return DispatchResult::Value(std::move(result));
}

// Wraps a member or callable into an invoker that never lets an exception out.
template <class T, class F> DispatchInvoker MakeInvoker(F fn)
{
    using Sig = typename CallableTraits<T, F>::Sig;
    using Args = typename Sig::ArgsTuple;
    return [fn](void* object, std::span<const Variant> args) -> DispatchResult {
        try {
            return CallWith<T, F, typename Sig::Result>(
                *static_cast<T*>(object), fn, args, static_cast<Args*>(nullptr),
                std::make_index_sequence<std::tuple_size_v<Args>>{});
        } catch (const std::exception& e) {
            return DispatchResult::Error(DispatchCode::MemberFailed, e.what());
        } catch (...) {
            return DispatchResult::Error(DispatchCode::MemberFailed, "unknown exception");
        }
    };
}

}  // namespace automation_detail

template <class T> class DispatchTableBuilder {
public:
    // A method: `fn` is a member function pointer of T, or a function/lambda taking T&
    // first. Its parameter and result types become the member's types.
    template <class F> DispatchTableBuilder& Method(DispId dispid, const char* name, F fn)
    {
        using Sig = typename automation_detail::CallableTraits<T, F>::Sig;
        m_entries.push_back(DispatchEntry{dispid, QString::fromUtf8(name), DispatchKind::Method,
                                          Sig::Params(),
                                          automation_detail::ResultType<typename Sig::Result>(),
                                          automation_detail::MakeInvoker<T>(fn)});
        return *this;
    }

    // A read-write property: getter takes no arguments and returns the value; setter
    // takes the value (its result, if any, is ignored).
    template <class G, class S>
    DispatchTableBuilder& Property(DispId dispid, const char* name, G getter, S setter)
    {
        Property(dispid, name, getter);
        using SetSig = typename automation_detail::CallableTraits<T, S>::Sig;
        static_assert(std::tuple_size_v<typename SetSig::ArgsTuple> == 1,
                      "a property setter takes one value");
        m_entries.push_back(DispatchEntry{dispid, QString::fromUtf8(name),
                                          DispatchKind::PropertyPut, SetSig::Params(),
                                          ParamType{}, automation_detail::MakeInvoker<T>(setter)});
        return *this;
    }

    // A read-only property.
    template <class G> DispatchTableBuilder& Property(DispId dispid, const char* name, G getter)
    {
        using GetSig = typename automation_detail::CallableTraits<T, G>::Sig;
        static_assert(std::tuple_size_v<typename GetSig::ArgsTuple> == 0,
                      "a property getter takes no arguments");
        static_assert(!std::is_void_v<typename GetSig::Result>, "a property getter returns");
        m_entries.push_back(DispatchEntry{dispid, QString::fromUtf8(name),
                                          DispatchKind::PropertyGet, {},
                                          automation_detail::ResultType<typename GetSig::Result>(),
                                          automation_detail::MakeInvoker<T>(getter)});
        return *this;
    }

    DispatchTable Build() { return DispatchTable(typeid(T), std::move(m_entries)); }

private:
    std::vector<DispatchEntry> m_entries;
};

}  // namespace platform
