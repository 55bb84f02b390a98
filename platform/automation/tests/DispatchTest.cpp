// Invoking a control's members through its dispatch table: name lookup without
// case, argument checks and conversions, out-parameters, properties, failures.

#include "platform/automation/DispatchObject.h"
#include "platform/automation/DispatchTableBuilder.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace platform {
namespace {

// A small control with the member shapes real controls use.
class CProbeCtrl : public DispatchObject<CProbeCtrl> {
public:
    // The table is built once, in a function-local static. DISPIDs are given out of order on
    // purpose, and the table must still resolve each one. The lambda member receives the object as
    // its first parameter.
    static const DispatchTable& Dispatch()
    {
        static const DispatchTable table =
            DispatchTableBuilder<CProbeCtrl>()
                .Method(6, "CallAPI", &CProbeCtrl::CallAPI)
                .Method(1, "CreateGate", &CProbeCtrl::CreateGate)
                .Method(2, "GetName", &CProbeCtrl::GetName)
                .Method(3, "Split", &CProbeCtrl::Split)
                .Method(4, "Scale", &CProbeCtrl::Scale)
                .Method(5, "Wide", &CProbeCtrl::Wide)
                .Method(7, "Fail", &CProbeCtrl::Fail)
                .Method(8, "Twice", [](CProbeCtrl&, short v) { return short(v * 2); })
                .Property(20, "temppath", &CProbeCtrl::GetTempPath, &CProbeCtrl::SetTempPath)
                .Property(21, "filetotle", &CProbeCtrl::GetFileTotle)
                .Build();
        return table;
    }
    static const EventSet& EventDecls()
    {
        // An empty set: this control declares no events.
        static const EventSet events;
        return events;
    }

    // Records the three arguments and counts calls. m_calls is what the failure test reads to
    // confirm that a refused call never ran.
    long CallAPI(long message, long wParam, long lParam)
    {
        m_lastApi = {message, wParam, lParam};
        ++m_calls;
        return 0;
    }
    // Packs every converted argument into one string, so a single comparison shows how each
    // argument was coerced. The result is true only for a positive port.
    bool CreateGate(const QString& title, const QString& ip, long port, long dicomFlags, bool hisLong)
    {
        m_gate = title + QLatin1Char('@') + ip + QLatin1Char(':') + QString::number(port) +
                 QLatin1Char('/') + QString::number(dicomFlags) + (hisLong ? "+his" : "");
        return port > 0;
    }
    QString GetName() const { return QStringLiteral("probe"); }
    // Splits "head tail" into two out-parameters; returns the count of words.
    long Split(const QString& text, QString* head, long* length)
    {
        const qsizetype space = text.indexOf(QLatin1Char(' '));
        *head = space < 0 ? text : text.left(space);
        *length = head->size();
        // Returns 1 when the text contains no space.
        return space < 0 ? 1 : 2;
    }
    double Scale(double value, short factor) { return value * factor; }
    // Where long is 64 bits, 2^33 does not fit I4, so dispatch must report Overflow after the
    // member returns.
    long Wide() { return 1L << 33; }
    // Throwing is how this member exercises DispatchCode::MemberFailed.
    bool Fail(long) { throw std::runtime_error("disk on fire"); }
    QString GetTempPath() const { return m_tempPath; }
    void SetTempPath(QString path) { m_tempPath = std::move(path); }
    // Registered without a setter, so a put on DISPID 21 is refused.
    long GetFileTotle() const { return 17; }

    std::array<long, 3> m_lastApi{};
    QString m_gate;
    QString m_tempPath;
    int m_calls = 0;
};

TEST(AutomationDispatch, NamesMatchWithoutCase)
{
    CProbeCtrl probe;
    for (const char* name : {"CallAPI", "callapi", "CALLAPI", "CallApi"})
        EXPECT_EQ(probe.GetIDsOfNames(QString::fromLatin1(name)), 6) << name;
    EXPECT_FALSE(probe.GetIDsOfNames(u"CallAPIX").has_value());

    // Plain int arguments become I4 Variants. 0x401 is passed in order to check that the three
    // values reach CallAPI unchanged.
    const Variant args[] = {Variant(0x401), Variant(2), Variant(-3)};
    const DispatchResult r = probe.InvokeByName(u"callapi", DispatchKind::Method, args);
    ASSERT_TRUE(r.ok()) << r.text;
    EXPECT_EQ(r.value, Variant(0));
    EXPECT_EQ(probe.m_lastApi, (std::array<long, 3>{0x401, 2, -3}));

    EXPECT_EQ(probe.InvokeByName(u"NoSuchThing", DispatchKind::Method).code,
              DispatchCode::UnknownName);
}

TEST(AutomationDispatch, TypesAreDeducedFromTheMembers)
{
    const DispatchEntry* gate = CProbeCtrl::Dispatch().Find(1, DispatchKind::Method);
    ASSERT_NE(gate, nullptr);
    // The parameter types come from the member's C++ signature: const QString& gives BSTR, long
    // gives I4 and bool gives BOOL. The pointer parameters of Split become by-reference types.
    const std::vector<ParamType> expected = {{VarType::BStr}, {VarType::BStr}, {VarType::I4},
                                             {VarType::I4}, {VarType::Bool}};
    EXPECT_EQ(gate->params, expected);
    EXPECT_EQ(gate->result, (ParamType{VarType::Bool}));

    const DispatchEntry* split = CProbeCtrl::Dispatch().Find(3, DispatchKind::Method);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->params[1], (ParamType{VarType::BStr, true}));
    EXPECT_EQ(split->params[2], (ParamType{VarType::I4, true}));
    EXPECT_EQ(ParamTypeName(split->params[1]), "BSTR*");
}

TEST(AutomationDispatch, ArgumentsAreConvertedToParameterTypes)
{
    CProbeCtrl probe;
    // Text for numbers and a number for BOOL, as a script host passes them.
    const DispatchResult r =
        probe.Call(1, "STORE", "127.0.0.1", "104", 2.0, Variant(1));
    ASSERT_TRUE(r.ok()) << r.text;
    EXPECT_EQ(r.value, Variant(true));
    EXPECT_EQ(probe.m_gate, QStringLiteral("STORE@127.0.0.1:104/2+his"));

    // "1.5" converts to R8 1.5 and the int16 3 becomes the short factor, giving 4.5.
    const DispatchResult scaled = probe.Call(4, "1.5", std::int16_t(3));
    ASSERT_TRUE(scaled.ok());
    EXPECT_EQ(scaled.value, Variant(4.5));

    // The I4 21 is narrowed to short, and the short result 42 comes back as I2.
    const DispatchResult twice = probe.Call(8, 21);
    ASSERT_TRUE(twice.ok()) << twice.text;
    EXPECT_EQ(twice.value, Variant(std::int16_t(42)));
}

struct FailureCase {
    const char* label;
    DispId dispid;
    DispatchKind kind;
    std::vector<Variant> args;
    DispatchCode code;
    // -1 when the failure is not tied to one argument, such as a wrong count or an unknown member.
    int argIndex;
};

// gtest uses this to print the case label instead of raw bytes when a case fails.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.label; }

class AutomationDispatchFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(AutomationDispatchFailure, IsReportedNotCalled)
{
    const FailureCase& c = GetParam();
    CProbeCtrl probe;
    const DispatchResult r = probe.Invoke(c.dispid, c.kind, c.args);
    EXPECT_EQ(r.code, c.code) << r.text;
    EXPECT_EQ(r.argIndex, c.argIndex);
    EXPECT_FALSE(r.text.empty());
    // For these two codes the test makes no claim about whether the member ran. A result overflow
    // is found only after the member returns, and a throw happens inside the member.
    if (c.code != DispatchCode::MemberFailed && c.code != DispatchCode::Overflow) {
        EXPECT_EQ(probe.m_calls, 0);
    }
}

// Globals, because reference Variants in the static parameter list need storage that outlives that
// list.
QString g_head;
long g_length = 0;

// For example, 40000 passed as Scale's short exceeds 32767 and gives Overflow at index 1, while
// 1e12 exceeds the I4 range at index 2. In the wrong-kind case, a long reference is passed where
// Split expects BSTR*, so index 1 fails first.
INSTANTIATE_TEST_SUITE_P(
    Refusals, AutomationDispatchFailure,
    ::testing::Values(
        FailureCase{"too few", 6, DispatchKind::Method, {Variant(1), Variant(2)}, DispatchCode::BadParamCount, -1},
        FailureCase{"too many", 6, DispatchKind::Method, {Variant(1), Variant(2), Variant(3), Variant(4)}, DispatchCode::BadParamCount, -1},
        FailureCase{"text for I4", 6, DispatchKind::Method, {Variant(1), Variant("two"), Variant(3)}, DispatchCode::TypeMismatch, 1},
        FailureCase{"I4 overflow", 6, DispatchKind::Method, {Variant(1), Variant(2), Variant(1e12)}, DispatchCode::Overflow, 2},
        FailureCase{"I2 overflow", 4, DispatchKind::Method, {Variant(1.0), Variant(40000)}, DispatchCode::Overflow, 1},
        FailureCase{"unknown DISPID", 99, DispatchKind::Method, {}, DispatchCode::MemberNotFound, -1},
        FailureCase{"put on read-only", 21, DispatchKind::PropertyPut, {Variant(1)}, DispatchCode::MemberNotFound, -1},
        FailureCase{"reference of wrong kind", 3, DispatchKind::Method,
                    {Variant("a b"), Variant::Ref(&g_length), Variant::Ref(&g_length)}, DispatchCode::TypeMismatch, 1},
        FailureCase{"member throws", 7, DispatchKind::Method, {Variant(1)}, DispatchCode::MemberFailed, -1},
        FailureCase{"result beyond 32 bits", 5, DispatchKind::Method, {}, DispatchCode::Overflow, -1}));

TEST(AutomationDispatch, OutParametersAreWrittenBack)
{
    CProbeCtrl probe;
    QString head = QStringLiteral("old");
    std::int32_t length = -1;
    // Non-ASCII text: head becomes the first word, and length counts its 2 UTF-16 units.
    const Variant args[] = {Variant(QStringLiteral("影像 tail")), Variant::Ref(&head),
                            Variant::Ref(&length)};
    const DispatchResult r = probe.Invoke(3, DispatchKind::Method, args);
    ASSERT_TRUE(r.ok()) << r.text;
    EXPECT_EQ(r.value, Variant(2));
    EXPECT_EQ(head, QStringLiteral("影像"));
    EXPECT_EQ(length, 2);

    // A `long` of the caller works as an I4 reference too.
    long wide = 0;
    // The long reference receives 4, the length of "word".
    const Variant args2[] = {Variant("word"), Variant::Ref(&head), Variant::Ref(&wide)};
    ASSERT_TRUE(probe.Invoke(3, DispatchKind::Method, args2).ok());
    EXPECT_EQ(wide, 4);

    // Values in place of references: the call works, the out-values are dropped.
    const Variant byValue[] = {Variant("x y"), Variant(""), Variant(0)};
    const DispatchResult dropped = probe.Invoke(3, DispatchKind::Method, byValue);
    ASSERT_TRUE(dropped.ok()) << dropped.text;
    // head still holds "word" from the previous call, showing that by-value arguments wrote
    // nothing back.
    EXPECT_EQ(head, QStringLiteral("word"));
}

TEST(AutomationDispatch, PropertiesGetAndPut)
{
    CProbeCtrl probe;
    const Variant path[] = {Variant(QStringLiteral("/tmp/新/"))};
    ASSERT_TRUE(probe.Invoke(20, DispatchKind::PropertyPut, path).ok());
    EXPECT_EQ(probe.m_tempPath, QStringLiteral("/tmp/新/"));

    // Property names are looked up without regard to case, just like method names.
    const DispatchResult got = probe.InvokeByName(u"TEMPPATH", DispatchKind::PropertyGet);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got.value, Variant(QStringLiteral("/tmp/新/")));

    // A property read the way a script host often asks for it: as a method.
    const DispatchResult asMethod = probe.Invoke(21, DispatchKind::Method);
    ASSERT_TRUE(asMethod.ok());
    EXPECT_EQ(asMethod.value, Variant(17));
    // And a method with a result read as a property.
    EXPECT_EQ(probe.Invoke(2, DispatchKind::PropertyGet).value, Variant("probe"));
}

// A control whose class hands out another class's table is refused, not called.
class CMismatchedCtrl : public DispatchObject<CMismatchedCtrl> {
public:
    // Hands out CProbeCtrl's table, which the dispatcher must detect and refuse before calling
    // anything.
    static const DispatchTable& Dispatch() { return CProbeCtrl::Dispatch(); }
    static const EventSet& EventDecls() { return CProbeCtrl::EventDecls(); }
};

TEST(AutomationDispatch, TableOfAnotherClassIsRefused)
{
    CMismatchedCtrl wrong;
    EXPECT_EQ(wrong.Invoke(2, DispatchKind::Method).code, DispatchCode::MemberFailed);
}

}  // namespace
}  // namespace platform
