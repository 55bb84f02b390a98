// Class identifiers, the class registry and a library's server entry points.

#include "platform/automation/ClassRegistry.h"
#include "platform/automation/DispatchObject.h"
#include "platform/automation/DispatchTableBuilder.h"
#include "platform/automation/ServerModule.h"
#include "platform/settings/SettingsStore.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace platform {
namespace {

// Each case pairs an input with the text ToString must give back, or null when Parse must refuse
// it; the lower-case input without braces must come back in braces and in upper case.
TEST(AutomationGuid, ParsesAndFormats)
{
    struct Case {
        const char* text;
        const char* formatted;  // null: refused
    };
    const Case cases[] = {
        {"{3B321CC6-4A86-11D4-8649-00E098035869}", "{3B321CC6-4A86-11D4-8649-00E098035869}"},
        {"3b321cc6-4a86-11d4-8649-00e098035869", "{3B321CC6-4A86-11D4-8649-00E098035869}"},
        {"{3B321CC6-4A86-11D4-8649-00E09803586}", nullptr},     // one digit short
        {"{3B321CC6-4A86-11D4-8649-00E0980358690}", nullptr},   // one digit long
        {"{3B321CC6+4A86-11D4-8649-00E098035869}", nullptr},    // wrong separator
        {"{3B321CC6-4A86-11D4-8649-00E09803586G}", nullptr},    // not hex
        {"(3B321CC6-4A86-11D4-8649-00E098035869)", nullptr},    // not braces
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<Guid> g = Guid::Parse(QString::fromLatin1(c.text));
        // Refused inputs stop here; the ASSERT below ends the test before an empty optional would
        // be dereferenced.
        if (!c.formatted) {
            EXPECT_FALSE(g.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(g.has_value()) << c.text;
        EXPECT_EQ(g->ToString(), QString::fromLatin1(c.formatted));
    }
    // A default-constructed Guid is the null one; the two identifiers compared next differ in one
    // hex digit of their first group.
    EXPECT_TRUE(Guid().IsNull());
    EXPECT_NE(Guid::FromString("{42E9C8C6-8B02-11D4-864A-00E098035869}"),
              Guid::FromString("{42E9C8CA-8B02-11D4-864A-00E098035869}"));
}

// Raised by each CGreeterCtrl constructor and lowered by its destructor, so tests can count the
// objects the registry and factories have made and not yet destroyed.
int g_alive = 0;

class CGreeterCtrl : public DispatchObject<CGreeterCtrl> {
public:
    CGreeterCtrl() { ++g_alive; }
    ~CGreeterCtrl() override { --g_alive; }
    // Function-local static: the table is built on the first call and shared by every instance;
    // method id 1 maps to Hello.
    static const DispatchTable& Dispatch()
    {
        static const DispatchTable table =
            DispatchTableBuilder<CGreeterCtrl>().Method(1, "Hello", &CGreeterCtrl::Hello).Build();
        return table;
    }
    static const EventSet& EventDecls()
    {
        static const EventSet events;
        return events;
    }
    // Called through dispatch id 1: the argument "world" gives "hello world".
    QString Hello(const QString& who) { return QStringLiteral("hello ") + who; }
};

// The two class ids differ only in their last group; kLibId is the type library id that
// RegisterServer writes under TypeLib.
const Guid kGreeterClsid = Guid::FromString("{11111111-2222-3333-4444-555555555555}");
const Guid kFailingClsid = Guid::FromString("{11111111-2222-3333-4444-666666666666}");
const Guid kLibId = Guid::FromString("{AAAAAAAA-2222-3333-4444-555555555555}");

// One module is shared by every test in this file through a function-local static, so its
// live-object and lock counts carry from test to test. The second class's factory returns an empty
// pointer, which drives the "could not be created" path. The first class's type name is non-ASCII
// text, checked to come back unchanged from the settings store.
ServerModule& GreeterModule()
{
    static ServerModule module(
        {"GREETER", "GREETERLib", kLibId, "1.0"},
        {ControlClass::Of<CGreeterCtrl>(kGreeterClsid, "GREETER.GreeterCtrl.1", "问候控件"),
         ControlClass{kFailingClsid, "GREETER.FailingCtrl.1", "Failing",
                      [] { return std::unique_ptr<IDispatchObject>(); }}});
    return module;
}

TEST(AutomationClassRegistry, CreatesByClsidAndProgIdAndRefusesUnknown)
{
    ClassRegistry registry;
    ASSERT_TRUE(registry.AddModule(GreeterModule()));
    // Adding the same module a second time still succeeds.
    ASSERT_TRUE(registry.AddModule(GreeterModule())) << "adding again is harmless";

    std::unique_ptr<IDispatchObject> byClsid = registry.CreateByClsid(kGreeterClsid);
    ASSERT_NE(byClsid, nullptr);
    EXPECT_EQ(byClsid->Call(1, "world").value, Variant("hello world"));

    // ProgId lookup ignores case: the lower-case text finds "GREETER.GreeterCtrl.1".
    std::unique_ptr<IDispatchObject> byProgId = registry.CreateByProgId(u"greeter.greeterctrl.1");
    ASSERT_NE(byProgId, nullptr);
    // byClsid and byProgId are both still alive here.
    EXPECT_EQ(g_alive, 2);

    // Each failure returns null and writes its cause into error: an unknown ProgId is named in it,
    // an unknown class id gives "not registered", and a factory that yields null gives "could not
    // be created".
    std::string error;
    EXPECT_EQ(registry.CreateByProgId(u"GREETER.GreeterCtrl.2", &error), nullptr);
    EXPECT_NE(error.find("GREETER.GreeterCtrl.2"), std::string::npos) << error;
    EXPECT_EQ(registry.CreateByClsid(Guid::FromString("{00000000-0000-0000-0000-000000000001}"), &error),
              nullptr);
    EXPECT_NE(error.find("not registered"), std::string::npos) << error;
    EXPECT_EQ(registry.CreateByClsid(kFailingClsid, &error), nullptr);
    EXPECT_NE(error.find("could not be created"), std::string::npos) << error;

    // Once the module is removed, its class ids no longer resolve.
    registry.RemoveModule(GreeterModule());
    EXPECT_EQ(registry.CreateByClsid(kGreeterClsid), nullptr);
}

TEST(AutomationClassRegistry, RefusesAModuleThatClaimsAKnownClass)
{
    ClassRegistry registry;
    ASSERT_TRUE(registry.AddModule(GreeterModule()));
    // The impostor has a new class id but a ProgId that differs only in case from the registered
    // one, so AddModule refuses it and ProgIds still lists only the Greeter module's two classes.
    ServerModule impostor({"IMPOSTOR", "", Guid(), "1.0"},
                          {ControlClass::Of<CGreeterCtrl>(Guid::FromString("{99999999-2222-3333-4444-555555555555}"),
                                                          "Greeter.GreeterCtrl.1", "x")});
    EXPECT_FALSE(registry.AddModule(impostor));
    EXPECT_EQ(registry.ProgIds().size(), 2u);
}

TEST(AutomationServerModule, CanUnloadOnlyWithoutLiveObjectsOrLocks)
{
    // Because the module is shared, this starts from zero live objects, which requires the earlier
    // tests to have destroyed theirs.
    ServerModule& module = GreeterModule();
    ASSERT_TRUE(module.CanUnloadNow());
    std::optional<ClassFactory> factory = module.GetClassObject(kGreeterClsid);
    ASSERT_TRUE(factory.has_value());
    // The null class id finds no factory.
    EXPECT_FALSE(module.GetClassObject(Guid()).has_value());
    {
        // a and b are destroyed at the closing brace, taking LiveObjects back to zero.
        std::unique_ptr<IDispatchObject> a = factory->CreateInstance();
        std::unique_ptr<IDispatchObject> b = factory->CreateInstance();
        EXPECT_EQ(module.LiveObjects(), 2);
        EXPECT_FALSE(module.CanUnloadNow());
    }
    EXPECT_TRUE(module.CanUnloadNow());
    module.LockServer(true);
    EXPECT_FALSE(module.CanUnloadNow());
    module.LockServer(false);
    module.LockServer(false);  // an extra unlock does not go below zero
    EXPECT_TRUE(module.CanUnloadNow());
    // After the extra unlock, a single lock blocks unloading again, which shows the count stayed
    // at zero instead of going to -1.
    module.LockServer(true);
    EXPECT_FALSE(module.CanUnloadNow());
    // Leaves the shared module unlocked for any test that runs after this one.
    module.LockServer(false);
}

TEST(AutomationServerModule, RegisterWritesEntriesAndUnregisterRemovesThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A fresh temporary directory serves as the store's root, so no entries carry over between
    // tests.
    SettingsStore store(dir.path().toStdString());
    // Keys are backslash paths under Software\Classes: one per class id, one per ProgId and one
    // per type library.
    const std::string clsidKey = "Software\\Classes\\CLSID\\{11111111-2222-3333-4444-555555555555}";
    const std::string progKey = "Software\\Classes\\GREETER.GreeterCtrl.1";
    const std::string libKey = "Software\\Classes\\TypeLib\\{AAAAAAAA-2222-3333-4444-555555555555}";
    // A neighbour that the module must leave alone.
    ASSERT_TRUE(store.WriteString("Software\\Classes\\OTHER.Ctrl.1", "CLSID", "{x}").ok());

    ASSERT_TRUE(GreeterModule().RegisterServer(store).ok());
    EXPECT_EQ(store.ReadString(clsidKey, "ProgID"), "GREETER.GreeterCtrl.1");
    // The non-ASCII type name must be read back unchanged.
    EXPECT_EQ(store.ReadString(clsidKey, "TypeName"), "问候控件");
    EXPECT_EQ(store.ReadString(clsidKey, "Server"), "GREETER");
    EXPECT_EQ(store.ReadString(clsidKey, "TypeLib"), "{AAAAAAAA-2222-3333-4444-555555555555}");
    EXPECT_EQ(store.ReadString(progKey, "CLSID"), "{11111111-2222-3333-4444-555555555555}");
    EXPECT_EQ(store.ReadString(libKey, "Name"), "GREETERLib");
    EXPECT_EQ(store.ReadString(libKey, "Version"), "1.0");
    // Registering again rewrites the same entries.
    ASSERT_TRUE(GreeterModule().RegisterServer(store).ok());

    ASSERT_TRUE(GreeterModule().UnregisterServer(store).ok());
    // All three keys are gone after UnregisterServer, while the neighbour written before
    // registration keeps its value.
    EXPECT_FALSE(store.KeyExists(clsidKey));
    EXPECT_FALSE(store.KeyExists(progKey));
    EXPECT_FALSE(store.KeyExists(libKey));
    EXPECT_EQ(store.ReadString("Software\\Classes\\OTHER.Ctrl.1", "CLSID"), "{x}");
    // Unregistering what is gone is not an error.
    EXPECT_TRUE(GreeterModule().UnregisterServer(store).ok());
}

TEST(AutomationServerModule, UnregisterLeavesAProgIdTakenOverByAnotherClass)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SettingsStore store(dir.path().toStdString());
    ASSERT_TRUE(GreeterModule().RegisterServer(store).ok());
    const std::string progKey = "Software\\Classes\\GREETER.GreeterCtrl.1";
    // Another class id is written into the ProgId key, so the key no longer names this module's
    // class and UnregisterServer leaves it.
    ASSERT_TRUE(store.WriteString(progKey, "CLSID", "{99999999-2222-3333-4444-555555555555}").ok());
    ASSERT_TRUE(GreeterModule().UnregisterServer(store).ok());
    EXPECT_EQ(store.ReadString(progKey, "CLSID"), "{99999999-2222-3333-4444-555555555555}");
}

TEST(AutomationServerModule, ProgIdThatWouldNameAnotherKeyIsRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SettingsStore store(dir.path().toStdString());
    // The ProgId "..\\CLSID" would name a key outside Software\Classes; RegisterServer fails and
    // no Software\CLSID key is created.
    ServerModule bad({"BAD", "", Guid(), "1.0"},
                     {ControlClass::Of<CGreeterCtrl>(Guid::FromString("{12345678-2222-3333-4444-555555555555}"),
                                                     "..\\CLSID", "x")});
    EXPECT_FALSE(bad.RegisterServer(store).ok());
    EXPECT_FALSE(store.KeyExists("Software\\CLSID"));
}

}  // namespace
}  // namespace platform
