/*
 * Builds the library's one server module, which describes its type library and its two control
 * classes, and registers or unregisters it in a settings store. RegisterTambour first lets the
 * module write its own entries. Then, for each row of kExtras, it writes four values under the
 * control's class key and a ProgID/Server pair under its property page's key, stopping at the
 * first write that fails. UnregisterTambour unregisters the module and deletes the property-page
 * keys, carrying on after failures and returning the first error.
 */
#include "tabs/TambourModule.h"

#include "tabs/CPageLableCtrl.h"
#include "tabs/CStudyPageLableCtrl.h"

#include "platform/settings/SettingsStore.h"

#include <string>

using platform::Guid;
using platform::Status;

platform::ServerModule& TambourModule()
{
    // Built on the first call and shared by both register functions; each control class carries
    // its class id, ProgID and display name.
    static platform::ServerModule module(
        {"TAMBOUR", "TAMBOURLib", Guid::FromString(tambour::kTypeLibrary), "1.0"},
        {platform::ControlClass::Of<CPageLableCtrl>(Guid::FromString(tambour::kPageLableClsid),
                                                    tambour::kPageLableProgId, QStringLiteral("图象页标签")),
         platform::ControlClass::Of<CStudyPageLableCtrl>(Guid::FromString(tambour::kStudyPageLableClsid),
                                                         tambour::kStudyPageLableProgId,
                                                         QStringLiteral("检查页标签"))});
    return module;
}

namespace {

// The class key is this fixed prefix followed by the braced GUID text as given.
std::string ClassKey(const char* clsid) { return std::string("Software\\Classes\\CLSID\\") + clsid; }

struct Extra {
    const char* clsid;
    const char* toolboxBitmap;
    const char* propPage;
    const char* propPageProgId;
};

// One row per control: its class id, the value written as ToolboxBitmap, and its property page's
// class id and ProgID.
constexpr Extra kExtras[] = {
    {tambour::kPageLableClsid, "1", tambour::kPageLablePropPage, tambour::kPageLablePropPageProgId},
    {tambour::kStudyPageLableClsid, "2", tambour::kStudyPropPage, tambour::kStudyPropPageProgId},
};

}  // namespace

Status RegisterTambour(platform::SettingsStore& store)
{
    Status s = TambourModule().RegisterServer(store);
    if (!s.ok())
        return s;
    for (const Extra& extra : kExtras) {
        const std::string key = ClassKey(extra.clsid);
        // The pair type on the first element fixes the element type of the list, so the remaining
        // braced entries convert to it; MiscStatus is written as the decimal text of kMiscStatus.
        for (const auto& [name, value] :
             {std::pair<const char*, std::string>{"ToolboxBitmap", extra.toolboxBitmap},
              {"ThreadingModel", "Apartment"},
              {"MiscStatus", std::to_string(tambour::kMiscStatus)},
              {"PropertyPage", extra.propPage}}) {
            s = store.WriteString(key, name, value);
            if (!s.ok())
                return s.WithContext("register Tambour");
        }
        const std::string pageKey = ClassKey(extra.propPage);
        s = store.WriteString(pageKey, "ProgID", extra.propPageProgId);
        // Server is written only if ProgID succeeded, and either failure gets the same context.
        if (s.ok())
            s = store.WriteString(pageKey, "Server", "TAMBOUR");
        if (!s.ok())
            return s.WithContext("register Tambour property page");
    }
    return Status::Ok();
}

Status UnregisterTambour(platform::SettingsStore& store)
{
    // The module's result is kept, but the property-page keys are deleted even when it failed.
    Status first = TambourModule().UnregisterServer(store);
    for (const Extra& extra : kExtras) {
        Status s = store.DeleteKey(ClassKey(extra.propPage));
        // Only the first failure is reported; later errors are dropped.
        if (!s.ok() && first.ok())
            first = s;
    }
    return first;
}
